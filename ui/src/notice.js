// Short messages that belong to no field: shown at the bottom, read out by screen readers.

import { el, setText } from './dom.js';

export class Notice {
  constructor(container) {
    this.text = el('span', { className: 'notice-text' });
    this.close = el('button', {
      type: 'button',
      className: 'notice-close',
      'aria-label': '关闭提示',
      text: '×',
      on: { click: () => this.hide() },
    });
    this.root = el(
      'div',
      { className: 'notice', role: 'status', 'aria-live': 'polite', hidden: true },
      this.text,
      this.close,
    );
    container.append(this.root);
    this.timer = 0;
  }

  show(text, { error = false, seconds = error ? 10 : 5 } = {}) {
    setText(this.text, text);
    this.root.classList.toggle('error', error);
    this.root.hidden = false;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.hide(), seconds * 1000);
  }

  error(text) {
    this.show(text, { error: true });
  }

  hide() {
    this.root.hidden = true;
  }
}
