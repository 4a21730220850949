// The navigation rail: one button per screen, Alt+1…5 from anywhere, arrows within it.

import { el } from './dom.js';

export class Nav {
  constructor(container, screens, onSelect) {
    this.screens = screens;
    this.onSelect = onSelect;
    this.buttons = new Map();
    const list = el('div', {
      className: 'rail-list',
      role: 'tablist',
      'aria-orientation': 'vertical',
      'aria-label': '主导航',
    });
    screens.forEach((screen, i) => {
      const button = el(
        'button',
        {
          type: 'button',
          className: 'rail-button',
          role: 'tab',
          id: `tab-${screen.id}`,
          'aria-controls': `view-${screen.id}`,
          title: `${screen.label}（Alt+${i + 1}）`,
          on: { click: () => this.select(screen.id) },
        },
        el('span', { className: 'rail-glyph', 'aria-hidden': 'true', text: screen.glyph }),
        el('span', { className: 'rail-label', text: screen.label }),
      );
      this.buttons.set(screen.id, button);
      list.append(button);
    });
    list.addEventListener('keydown', (event) => {
      if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
      const ids = screens.map((screen) => screen.id);
      const at = ids.indexOf(this.current);
      const next = ids[(at + (event.key === 'ArrowDown' ? 1 : ids.length - 1)) % ids.length];
      this.select(next);
      this.buttons.get(next).focus();
      event.preventDefault();
    });
    container.append(el('div', { className: 'rail-brand', text: 'Tavrin' }), list);
    document.addEventListener('keydown', (event) => {
      if (!event.altKey || event.ctrlKey || event.metaKey) return;
      const index = Number(event.key) - 1;
      if (Number.isInteger(index) && index >= 0 && index < screens.length) {
        this.select(screens[index].id);
        event.preventDefault();
      }
    });
  }

  select(id) {
    if (this.current === id) return;
    this.current = id;
    for (const [screenId, button] of this.buttons) {
      const on = screenId === id;
      button.setAttribute('aria-selected', String(on));
      button.tabIndex = on ? 0 : -1;
    }
    this.onSelect(id);
  }
}
