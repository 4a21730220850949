// 找片's first panel: the linked libraries (each to use, read again or remove), the one in
// use, and a running link or read with its cancel button.

import { el, clear, setText } from '../dom.js';
import { formatCount } from '../format.js';

export class LibraryView {
  constructor() {
    this.archiveList = el('ul', { className: 'archive-list' });
    this.state = el('div', { className: 'library-state', role: 'status', 'aria-live': 'polite' });
    this.cancelButton = el('button', { type: 'button', className: 'button', text: '取消', hidden: true });
    this.linkButton = el('button', { type: 'button', className: 'button', text: '关联照片库…' });
    this.element = el(
      'section',
      { className: 'panel', 'aria-label': '照片库' },
      el('div', { className: 'panel-head' }, el('h2', { text: '1. 照片库' }), this.linkButton),
      el('p', { className: 'muted', text: '在哪个文件夹里找。关联过的照片库会留在这里。' }),
      this.archiveList,
      el('div', { className: 'inline' }, this.state, this.cancelButton),
    );
    this.onUse = () => {};
    this.onRemove = () => {};
  }

  bindLink(handler) {
    this.linkButton.addEventListener('click', handler);
  }

  bindCancel(handler) {
    this.cancelButton.addEventListener('click', handler);
  }

  // handler(path) for 使用 and 重新读取; handler(archive) for 移除.
  bindUse(handler) {
    this.onUse = handler;
  }

  bindRemove(handler) {
    this.onRemove = handler;
  }

  // current: the library in use; its count read through a link (the native count, taken
  // without following it, says 0).
  showArchives(archives, { current, busy, countThroughLink }) {
    clear(this.archiveList);
    if (archives.length === 0) {
      this.archiveList.append(el('li', { className: 'muted', text: '还没有照片库。点“关联照片库…”选择拍摄文件夹。' }));
      return;
    }
    for (const a of archives) {
      const inUse = current === a.path;
      this.archiveList.append(
        el(
          'li',
          { className: inUse ? 'archive current' : 'archive', dataset: { path: a.path } },
          el(
            'div',
            { className: 'archive-text' },
            el('span', { className: 'archive-name', text: a.name || a.path }),
            el('span', {
              className: 'muted',
              text:
                inUse && countThroughLink !== undefined
                  ? ` ${formatCount(countThroughLink)} 张（按链接读取） · ${a.updated.slice(0, 10)}`
                  : ` ${formatCount(a.count)} 张 · ${a.updated.slice(0, 10)}`,
            }),
            el('div', { className: 'mono small', text: a.path, title: a.path }),
          ),
          el('button', {
            type: 'button',
            className: 'button quiet',
            text: inUse ? '重新读取' : '使用',
            disabled: busy,
            on: { click: () => this.onUse(a.path) },
          }),
          el('button', {
            type: 'button',
            className: 'button quiet',
            text: '移除',
            'aria-label': `从列表移除 ${a.name}`,
            disabled: busy,
            on: { click: () => this.onRemove(a) },
          }),
        ),
      );
    }
  }

  showState(text) {
    setText(this.state, text);
  }

  // While a library is linked or read: linking waits, the scan can be cancelled.
  showBusy(busy) {
    this.linkButton.disabled = busy;
    this.cancelButton.hidden = !busy;
  }
}
