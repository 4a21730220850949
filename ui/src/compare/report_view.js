// 比对's report: the counts, what could not be read, one tab per list, the toolbar of actions
// on the chosen files, and the rows (a virtual list with thumbnails). Keys in the list: arrows
// and pages move, Shift+arrows choose as they move, Enter chooses, the space bar looks,
// Ctrl+A chooses all, Delete asks to move the chosen to the Trash.

import { el, clear, setText, setTitle } from '../dom.js';
import { formatBytes, formatCount } from '../format.js';
import { VirtualList } from '../virtual_list.js';
import { showThumbnail } from '../thumbnail_box.js';

const tabs = [
  { list: 'rawMissing', label: '只有 RAW', hint: '这些 RAW 没有对应的 JPG（JPG 可能已被删掉）' },
  { list: 'jpgMissing', label: '只有 JPG', hint: '这些 JPG 没有对应的 RAW' },
  { list: 'ambiguous', label: '同名不唯一', hint: '同一个文件名在一侧出现了不止一次，无法一一对应' },
];

export class ReportView {
  constructor(thumbnails) {
    this.thumbnails = thumbnails;
    this.items = [];
    this.isSelected = () => false;
    this.cursor = 0;
    this.summary = el('div', { className: 'compare-summary' });
    this.issues = el('div', { className: 'compare-issues', hidden: true });
    this.tabButtons = new Map();
    const tabList = el('div', { className: 'tabs', role: 'tablist', 'aria-label': '比对结果' });
    for (const t of tabs) {
      const button = el('button', { type: 'button', role: 'tab', className: 'tab', dataset: { list: t.list } });
      this.tabButtons.set(t.list, button);
      tabList.append(button);
    }
    this.tabHint = el('p', { className: 'tab-hint' });
    this.selectAll = el('input', { type: 'checkbox', 'aria-label': '全选' });
    this.selectionText = el('span', { className: 'selection-text' });
    this.trashButton = el('button', { type: 'button', className: 'button danger', text: '移入废纸篓…' });
    this.copyButton = el('button', { type: 'button', className: 'button', text: '复制前检查…' });
    this.lookButton = el('button', { type: 'button', className: 'button', text: '快速查看', title: '空格键' });
    this.csvButton = el('button', { type: 'button', className: 'button', text: '导出清单' });
    this.closeButton = el('button', { type: 'button', className: 'button', text: '关闭报告' });
    const toolbar = el(
      'div',
      { className: 'toolbar' },
      el('label', { className: 'inline check' }, this.selectAll, this.selectionText),
      el('span', { className: 'spacer' }),
      this.lookButton,
      this.copyButton,
      this.trashButton,
      this.csvButton,
      this.closeButton,
    );

    this.list = new VirtualList({
      rowHeight: 60,
      label: '比对结果文件',
      createRow: () => this.createRow(),
      fillRow: (row, item, index) => this.fillRow(row, item, index),
      onRangeInView: ({ first, last }) =>
        this.thumbnails.want(this.items.slice(first, last + 1).map((item) => item.path)),
    });
    this.empty = el('div', { className: 'empty', hidden: true });
    this.element = el(
      'div',
      { className: 'compare-results', hidden: true },
      this.summary,
      this.issues,
      tabList,
      this.tabHint,
      toolbar,
      this.list.element,
      this.empty,
    );
    // Only the row of the loaded thumbnail: a refresh of every row per thumbnail would refill
    // the whole view many times a second while a scroll loads them.
    thumbnails.onLoaded((path) => {
      for (let i = this.list.first; i <= this.list.last; i += 1) {
        const row = this.items[i]?.path === path ? this.list.rowFor(i) : null;
        if (row) showThumbnail(row.parts.thumb, this.thumbnails, path, this.items[i].kind);
      }
    });
  }

  bindTab(handler) {
    for (const [list, button] of this.tabButtons) button.addEventListener('click', () => handler(list));
  }

  // handler(index, toggle): a click on a row; toggle when its box or a modifier was used.
  bindRowClick(handler) {
    this.onRowClick = handler;
  }

  bindRowOpen(handler) {
    this.onRowOpen = handler;
  }

  bindSelectAll(handler) {
    this.selectAll.addEventListener('change', () => handler(this.selectAll.checked));
  }

  // actions: {move(index, extend), toggle(), look(), selectAll(), trash()}
  bindKeys(actions) {
    this.list.element.addEventListener('keydown', (event) => {
      if (this.items.length === 0) return;
      const page = this.list.pageRows();
      const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
      if (event.key in moves)
        actions.move(this.cursor + moves[event.key], event.shiftKey && Math.abs(moves[event.key]) === 1);
      else if (event.key === ' ') actions.look();
      else if (event.key === 'Enter') actions.toggle();
      else if (event.key.toLowerCase() === 'a' && (event.ctrlKey || event.metaKey)) actions.selectAll();
      else if (event.key === 'Delete') actions.trash();
      else return;
      event.preventDefault();
    });
  }

  bindActions({ trash, copy, look, csv, close }) {
    this.closeButton.addEventListener('click', close);
    this.trashButton.addEventListener('click', trash);
    this.copyButton.addEventListener('click', copy);
    this.lookButton.addEventListener('click', look);
    this.csvButton.addEventListener('click', csv);
  }

  focusList() {
    this.list.element.focus();
  }

  showReport(report) {
    this.element.hidden = false;
    clear(this.summary);
    const line = (label, value) =>
      el(
        'div',
        { className: 'stat' },
        el('span', { className: 'stat-value', text: formatCount(value) }),
        el('span', { className: 'stat-label', text: label }),
      );
    this.summary.append(
      line('RAW', report.rawCount),
      line('JPG', report.jpgCount),
      line('成对', report.matchedCount),
      line('只有 RAW', report.rawMissing.length),
      line('只有 JPG', report.jpgMissing.length),
      line('同名不唯一', report.ambiguous.length),
    );
    const issues = [
      ...report.rawErrors.map((i) => ({ ...i, side: 'RAW' })),
      ...report.jpgErrors.map((i) => ({ ...i, side: 'JPG' })),
    ];
    clear(this.issues);
    this.issues.hidden = report.complete;
    if (report.complete) return;
    this.issues.append(
      el('p', {
        className: 'problem',
        text: `有 ${issues.length} 处无法读取，结果不完整。为免误删，这次不列出缺少的文件；请处理下面的问题后重新比对。`,
      }),
      el(
        'ul',
        { className: 'issue-list' },
        issues
          .slice(0, 200)
          .map((i) =>
            el(
              'li',
              {},
              el('span', { className: 'tag', text: i.side }),
              el('span', { className: 'mono', text: i.path }),
              el('span', { text: ` — ${i.message}` }),
            ),
          ),
      ),
    );
  }

  // No report: nothing of the last one is kept, rows included.
  hideReport() {
    this.element.hidden = true;
    clear(this.summary);
    clear(this.issues);
    this.items = [];
    this.isSelected = () => false;
    this.cursor = 0;
    this.list.setItems([]);
  }

  // The list in view: its tab, its rows from the top, and the counts of every tab.
  showTab(report, list, isSelected) {
    for (const t of tabs) {
      const button = this.tabButtons.get(t.list);
      setText(button, `${t.label}（${formatCount(report ? report[t.list].length : 0)}）`);
      button.setAttribute('aria-selected', String(t.list === list));
      button.tabIndex = t.list === list ? 0 : -1;
    }
    setText(this.tabHint, tabs.find((t) => t.list === list).hint);
    this.items = report ? report[list] : [];
    this.isSelected = isSelected;
    this.cursor = 0;
    this.list.setItems(this.items);
    this.list.element.hidden = this.items.length === 0;
    this.empty.hidden = this.items.length > 0;
    setText(this.empty, report && !report.complete ? '结果不完整，未列出文件。' : '这一类没有文件。');
  }

  showSelection(count, { total, hasReport }) {
    this.selectAll.checked = count > 0 && count === total;
    this.selectAll.indeterminate = count > 0 && count < total;
    this.selectAll.disabled = total === 0;
    setText(this.selectionText, count ? `已选 ${formatCount(count)} 个` : '全选');
    this.trashButton.disabled = count === 0;
    this.copyButton.disabled = count === 0;
    this.lookButton.disabled = total === 0;
    this.csvButton.disabled = !hasReport;
    this.list.refresh();
  }

  showCursor(index) {
    this.cursor = index;
    this.list.scrollToIndex(index);
    this.list.refresh();
  }

  createRow() {
    const check = el('input', { type: 'checkbox', tabIndex: -1, 'aria-label': '选择' });
    const thumb = el('div', { className: 'thumb' });
    const name = el('div', { className: 'row-name' });
    const folder = el('div', { className: 'row-folder' });
    const size = el('div', { className: 'row-size' });
    const kind = el('span', { className: 'tag' });
    const row = el(
      'div',
      { className: 'compare-row', role: 'option' },
      check,
      thumb,
      el('div', { className: 'row-text' }, name, folder),
      kind,
      size,
    );
    row.parts = { check, thumb, name, folder, size, kind };
    row.addEventListener('click', (event) => {
      const index = Number(row.dataset.index);
      if (index < 0) return;
      this.cursor = index;
      this.onRowClick?.(index, event.target === check || event.ctrlKey || event.shiftKey || event.metaKey);
      this.list.element.focus();
    });
    row.addEventListener('dblclick', () => this.onRowOpen?.());
    return row;
  }

  fillRow(row, item, index) {
    const { check, thumb, name, folder, size, kind } = row.parts;
    const selected = this.isSelected(item);
    check.checked = selected;
    row.setAttribute('aria-selected', String(selected));
    row.classList.toggle('cursor', index === this.cursor);
    setText(name, item.name);
    const dir = item.relativePath.includes('/') ? item.relativePath.slice(0, item.relativePath.lastIndexOf('/')) : '';
    setText(
      folder,
      dir ? `${item.kind === 'RAW' ? 'RAW' : 'JPG'} 文件夹 / ${dir}` : `${item.kind === 'RAW' ? 'RAW' : 'JPG'} 文件夹`,
    );
    setTitle(folder, item.path);
    setText(kind, item.kind);
    setText(size, formatBytes(item.bytes));
    showThumbnail(thumb, this.thumbnails, item.path, item.kind);
  }
}
