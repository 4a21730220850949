// 找片's second panel: the client's list as pasted or read from a file, what was read from it
// (numbers, notes, what could not be read) and the lists kept from earlier searches.

import { el, clear, setText } from '../dom.js';
import { formatCaptureTime, formatCount } from '../format.js';

const shownNumbers = 400;

export class NumberListView {
  constructor() {
    this.text = el('textarea', {
      className: 'input number-text',
      rows: 5,
      spellcheck: false,
      'aria-label': '选片名单',
      placeholder: '粘贴客户发来的编号，例如：1234、1240，1302-1310，第1450张',
    });
    this.fileButton = el('button', { type: 'button', className: 'button', text: '读取文本文件…' });
    this.parsedView = el('div', { className: 'parsed', role: 'status', 'aria-live': 'polite' });
    this.historyList = el('ul', { className: 'history-list' });
    this.historySummary = el('summary', { text: '历史名单' });
    this.history = el('details', { className: 'history' }, this.historySummary, this.historyList);
    this.element = el(
      'section',
      { className: 'panel', 'aria-label': '选片名单' },
      el('div', { className: 'panel-head' }, el('h2', { text: '2. 选片名单' }), this.fileButton),
      this.text,
      this.parsedView,
      this.history,
    );
    this.onUseList = () => {};
    this.onRemoveList = () => {};
  }

  // handler(text) once typing pauses.
  bindInput(handler) {
    this.text.addEventListener('input', () => {
      clearTimeout(this.inputTimer);
      this.inputTimer = setTimeout(() => handler(this.text.value), 150);
    });
  }

  bindReadFile(handler) {
    this.fileButton.addEventListener('click', handler);
  }

  // handler(list) for 使用, handler(id) for 删除 of a kept list.
  bindHistory({ use, remove }) {
    this.onUseList = use;
    this.onRemoveList = remove;
  }

  setText(text) {
    this.text.value = text;
  }

  showParsed(parsed) {
    const p = parsed;
    clear(this.parsedView);
    if (p.numbers.length === 0 && p.unread.length === 0 && p.notes.length === 0) {
      this.parsedView.append(
        el('p', {
          className: 'muted',
          text: '可以直接粘贴客户的聊天消息：编号用空格、换行、逗号、顿号、句点或“和”隔开都可以；连续编号写成 1302-1310 或 1302到1310；也可以粘贴文件名。',
        }),
      );
      return;
    }
    this.parsedView.append(
      el('p', { className: 'parsed-count', text: `读出 ${formatCount(p.numbers.length)} 个编号` }),
    );
    const chips = el(
      'div',
      { className: 'chips numbers' },
      p.numbers.slice(0, shownNumbers).map((n) => el('span', { className: 'chip', text: n.text })),
    );
    if (p.numbers.length > shownNumbers)
      chips.append(el('span', { className: 'muted', text: `…等共 ${formatCount(p.numbers.length)} 个` }));
    if (p.numbers.length) this.parsedView.append(chips);
    if (p.notes.length)
      this.parsedView.append(
        el(
          'ul',
          { className: 'notes' },
          p.notes.map((n) => el('li', { dataset: { kind: n.kind }, text: n.message })),
        ),
      );
    if (p.unread.length)
      this.parsedView.append(
        el(
          'div',
          { className: 'unread' },
          el('span', { className: 'problem', text: `没有读懂 ${p.unread.length} 处，请检查：` }),
          el(
            'div',
            { className: 'chips' },
            p.unread.map((u) => el('span', { className: 'chip bad', text: u })),
          ),
        ),
      );
  }

  showHistory(lists) {
    setText(this.historySummary, `历史名单（${lists.length}）`);
    clear(this.historyList);
    if (lists.length === 0) this.historyList.append(el('li', { className: 'muted', text: '查找过的名单会留在这里。' }));
    for (const list of lists) {
      const preview = list.names.slice(0, 8).join('、') + (list.names.length > 8 ? '…' : '');
      this.historyList.append(
        el(
          'li',
          { className: 'history-item' },
          el(
            'div',
            { className: 'history-text' },
            el('span', {
              text: `${formatCount(list.names.length)} 个编号 · ${formatCaptureTime(list.updated.replace('T', ' ').replace('Z', ''))}`,
            }),
            el('div', { className: 'muted small', text: preview }),
          ),
          el('button', {
            type: 'button',
            className: 'button quiet',
            text: '使用',
            on: { click: () => this.onUseList(list) },
          }),
          el('button', {
            type: 'button',
            className: 'button quiet',
            text: '删除',
            on: { click: () => this.onRemoveList(list.id) },
          }),
        ),
      );
    }
  }

  showHistoryProblem(text) {
    clear(this.historyList);
    this.historyList.append(el('li', { className: 'problem', text }));
  }
}
