// A modal question with buttons, answered with the chosen button's value (undefined when the
// dialog is closed otherwise). The last button has the focus, so Enter never confirms a
// deletion by accident.

import { clear, el } from '../dom.js';

export class AskDialog {
  constructor() {
    this.element = el('dialog', { className: 'dialog' });
  }

  // buttons: [{label, value, className}]
  ask(title, body, buttons) {
    const dialog = this.element;
    clear(dialog);
    return new Promise((resolve) => {
      const finish = (value) => {
        dialog.close();
        resolve(value);
      };
      dialog.append(
        el('h2', { text: title }),
        el('div', { className: 'dialog-body' }, body),
        el(
          'div',
          { className: 'dialog-buttons' },
          buttons.map((b) =>
            el('button', {
              type: 'button',
              className: `button ${b.className ?? ''}`,
              text: b.label,
              dataset: { answer: String(b.value) },
              on: { click: () => finish(b.value) },
            }),
          ),
        ),
      );
      dialog.onclose = () => resolve(undefined);
      dialog.oncancel = () => resolve(undefined);
      dialog.showModal();
      dialog.querySelector('.dialog-buttons button:last-child')?.focus();
    });
  }
}
