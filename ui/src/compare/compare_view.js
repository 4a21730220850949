// 比对: compares a RAW folder with a JPG folder of the same shoot and acts on what is missing
// on either side: thumbnails, quick look (also on the space bar), move to the Trash after a
// confirmation, a check of a planned copy for clashes (and the copy), the list saved as CSV.

import { el, clear, setText } from '../dom.js';
import { formatBytes, formatCount } from '../format.js';
import { VirtualList } from '../virtual_list.js';
import { compareListCsv, foldersOf, itemAsPhoto, withoutTrashed } from './compare_list.js';
import { ThumbnailLoader } from './thumbnails.js';
import { showPath } from './path_text.js';

const tabs = [
  { list: 'rawMissing', label: '只有 RAW', hint: '这些 RAW 没有对应的 JPG（JPG 可能已被删掉）' },
  { list: 'jpgMissing', label: '只有 JPG', hint: '这些 JPG 没有对应的 RAW' },
  { list: 'ambiguous', label: '同名不唯一', hint: '同一个文件名在一侧出现了不止一次，无法一一对应' },
];
const pollInterval = 250;

export class CompareView {
  constructor(container, context) {
    this.container = container;
    this.call = context.call;
    this.notice = context.notice;
    this.tracker = context.tracker;
    this.folders = { raw: '', jpg: '' };
    this.report = null;
    this.tab = 'rawMissing';
    this.selected = new Map(tabs.map((t) => [t.list, new Set()]));
    this.cursor = 0;
    this.running = false;
    this.thumbs = new ThumbnailLoader(this.call, () => this.list.refresh());
    this.build();
    context.on('drop', (paths, x, y) => this.dropped(paths, x, y));
    context.on('dragHover', (x, y) => this.hover(x, y));
    context.on('dragClear', () => this.hover(-1, -1));
  }

  build() {
    this.folderBoxes = {};
    const box = (side, label) => {
      const path = el('div', { className: 'folder-path', text: '未选择' });
      const pick = el('button', { type: 'button', className: 'button', text: '选择…', on: { click: () => this.pick(side) } });
      const root = el('div', { className: 'folder-box', dataset: { drop: side }, 'aria-label': label },
        el('div', { className: 'folder-label', text: label }), path, pick);
      this.folderBoxes[side] = { root, path, pick };
      return root;
    };
    this.startButton = el('button', { type: 'button', className: 'button primary', text: '开始比对', on: { click: () => this.run() } });
    this.cancelButton = el('button', { type: 'button', className: 'button', text: '取消', hidden: true, on: { click: () => this.cancel() } });
    this.progressText = el('div', { className: 'compare-progress', role: 'status', 'aria-live': 'polite' });

    this.summary = el('div', { className: 'compare-summary' });
    this.issues = el('div', { className: 'compare-issues', hidden: true });
    this.tabButtons = new Map();
    const tabList = el('div', { className: 'tabs', role: 'tablist', 'aria-label': '比对结果' });
    for (const t of tabs) {
      const button = el('button', { type: 'button', role: 'tab', className: 'tab', dataset: { list: t.list }, on: { click: () => this.showTab(t.list) } });
      this.tabButtons.set(t.list, button);
      tabList.append(button);
    }
    this.tabHint = el('p', { className: 'tab-hint' });
    this.selectAll = el('input', { type: 'checkbox', 'aria-label': '全选', on: { change: () => this.toggleAll() } });
    this.selectionText = el('span', { className: 'selection-text' });
    this.trashButton = el('button', { type: 'button', className: 'button danger', text: '移入废纸篓…', on: { click: () => this.confirmTrash() } });
    this.copyButton = el('button', { type: 'button', className: 'button', text: '复制前检查…', on: { click: () => this.preflight() } });
    this.lookButton = el('button', { type: 'button', className: 'button', text: '快速查看', title: '空格键', on: { click: () => this.quickLook() } });
    this.csvButton = el('button', { type: 'button', className: 'button', text: '导出清单', on: { click: () => this.saveCsv() } });
    const toolbar = el('div', { className: 'toolbar' },
      el('label', { className: 'inline check' }, this.selectAll, this.selectionText),
      el('span', { className: 'spacer' }), this.lookButton, this.copyButton, this.trashButton, this.csvButton);

    this.list = new VirtualList({
      rowHeight: 60,
      label: '比对结果文件',
      createRow: () => this.createRow(),
      fillRow: (row, item, index) => this.fillRow(row, item, index),
      onRangeSettled: ({ first, last }) => this.thumbs.want(this.items().slice(first, last + 1).map((i) => i.path)),
    });
    this.list.element.addEventListener('keydown', (event) => this.key(event));
    this.empty = el('div', { className: 'empty', hidden: true });

    this.results = el('div', { className: 'compare-results', hidden: true },
      this.summary, this.issues, tabList, this.tabHint, toolbar, this.list.element, this.empty);
    this.dialog = el('dialog', { className: 'dialog' });

    this.container.append(
      el('div', { className: 'view-head' }, el('h1', { text: '比对' }),
        el('p', { className: 'view-lead', text: '比较同一场拍摄的 RAW 文件夹和 JPG 文件夹，找出只在一边的文件。' })),
      el('div', { className: 'folder-pair' }, box('raw', 'RAW 文件夹'), box('jpg', 'JPG 文件夹')),
      el('div', { className: 'actions' }, this.startButton, this.cancelButton, this.progressText),
      this.results,
      this.dialog);
    this.showFolders();
  }

  shown() {}

  // ---- folders ----

  async pick(side) {
    const paths = await this.call('pick', { directories: true, multiple: false, title: side === 'raw' ? '选择 RAW 文件夹' : '选择 JPG 文件夹' });
    if (paths?.length) this.setFolder(side, paths[0]);
  }

  setFolder(side, path) {
    this.folders[side] = path;
    this.showFolders();
  }

  showFolders() {
    for (const side of ['raw', 'jpg']) {
      showPath(this.folderBoxes[side].path, this.folders[side], '未选择，可把文件夹拖到这里');
    }
    this.startButton.disabled = this.running || !this.folders.raw || !this.folders.jpg;
  }

  boxAt(x, y) {
    if (this.container.hidden || x < 0) return null;
    const target = document.elementFromPoint(x, y)?.closest('[data-drop]');
    return target && this.container.contains(target) ? target.dataset.drop : null;
  }

  hover(x, y) {
    const side = this.boxAt(x, y);
    for (const [name, box] of Object.entries(this.folderBoxes)) box.root.classList.toggle('drop-target', name === side);
  }

  dropped(paths, x, y) {
    if (this.container.hidden || paths.length === 0) return;
    this.hover(-1, -1);
    const side = this.boxAt(x, y) ?? (!this.folders.raw ? 'raw' : !this.folders.jpg ? 'jpg' : null);
    if (!side) {
      this.notice.show('请把文件夹拖到“RAW 文件夹”或“JPG 文件夹”上');
      return;
    }
    this.setFolder(side, paths[0]);
  }

  // ---- the comparison ----

  async run() {
    if (this.running) return;
    this.running = true;
    this.showFolders();
    this.cancelButton.hidden = false;
    this.cancelButton.disabled = false;
    this.progressText.classList.remove('problem');
    setText(this.progressText, '正在比对…');
    const poll = setInterval(() => this.poll(), pollInterval);
    try {
      const report = await this.call('compare-scan', { rawPath: this.folders.raw, jpgPath: this.folders.jpg });
      this.thumbs.clear();
      this.showReport(report);
      setText(this.progressText, '');
    } catch (error) {
      setText(this.progressText, error.message);
      this.progressText.classList.add('problem');
    } finally {
      clearInterval(poll);
      this.running = false;
      this.cancelButton.hidden = true;
      this.showFolders();
    }
  }

  async poll() {
    const status = await this.call('scan-status').catch(() => null);
    if (!this.running || !status?.running) return;
    this.progressText.classList.remove('problem');
    const problems = status.errorCount ? ` · ${formatCount(status.errorCount)} 个问题` : '';
    setText(this.progressText, `正在比对… RAW ${formatCount(status.rawCount)} 个 · JPG ${formatCount(status.jpgCount)} 个${problems} · ${status.current}`);
  }

  async cancel() {
    this.cancelButton.disabled = true;
    setText(this.progressText, '正在取消…');
    await this.call('cancel-scan').catch(() => {});
  }

  showReport(report) {
    this.report = report;
    for (const set of this.selected.values()) set.clear();
    this.results.hidden = false;
    clear(this.summary);
    const line = (label, value) => el('div', { className: 'stat' }, el('span', { className: 'stat-value', text: formatCount(value) }), el('span', { className: 'stat-label', text: label }));
    this.summary.append(
      line('RAW', report.rawCount),
      line('JPG', report.jpgCount),
      line('成对', report.matchedCount),
      line('只有 RAW', report.rawMissing.length),
      line('只有 JPG', report.jpgMissing.length),
      line('同名不唯一', report.ambiguous.length));
    this.showIssues();
    const first = tabs.find((t) => report[t.list].length > 0)?.list ?? 'rawMissing';
    this.showTab(first);
  }

  showIssues() {
    const r = this.report;
    const issues = [...r.rawErrors.map((i) => ({ ...i, side: 'RAW' })), ...r.jpgErrors.map((i) => ({ ...i, side: 'JPG' }))];
    clear(this.issues);
    this.issues.hidden = r.complete;
    if (r.complete) return;
    this.issues.append(
      el('p', { className: 'problem', text: `有 ${issues.length} 处无法读取，结果不完整。为免误删，这次不列出缺少的文件；请处理下面的问题后重新比对。` }),
      el('ul', { className: 'issue-list' }, issues.slice(0, 200).map((i) => el('li', {}, el('span', { className: 'tag', text: i.side }), el('span', { className: 'mono', text: i.path }), el('span', { text: ` — ${i.message}` })))));
  }

  items() {
    return this.report ? this.report[this.tab] : [];
  }

  showTab(list) {
    this.tab = list;
    this.cursor = 0;
    for (const t of tabs) {
      const button = this.tabButtons.get(t.list);
      const count = this.report ? this.report[t.list].length : 0;
      setText(button, `${t.label}（${formatCount(count)}）`);
      button.setAttribute('aria-selected', String(t.list === list));
      button.tabIndex = t.list === list ? 0 : -1;
    }
    setText(this.tabHint, tabs.find((t) => t.list === list).hint);
    const items = this.items();
    this.list.setItems(items);
    this.list.element.hidden = items.length === 0;
    this.empty.hidden = items.length > 0;
    setText(this.empty, this.report && !this.report.complete ? '结果不完整，未列出文件。' : '这一类没有文件。');
    this.showSelection();
  }

  // ---- rows ----

  createRow() {
    const check = el('input', { type: 'checkbox', tabIndex: -1, 'aria-label': '选择' });
    const thumb = el('div', { className: 'thumb' });
    const name = el('div', { className: 'row-name' });
    const folder = el('div', { className: 'row-folder' });
    const size = el('div', { className: 'row-size' });
    const kind = el('span', { className: 'tag' });
    const row = el('div', { className: 'compare-row', role: 'option' }, check, thumb, el('div', { className: 'row-text' }, name, folder), kind, size);
    row.parts = { check, thumb, name, folder, size, kind };
    row.addEventListener('click', (event) => {
      const index = Number(row.dataset.index);
      if (index < 0) return;
      this.cursor = index;
      if (event.target === check || event.ctrlKey || event.shiftKey || event.metaKey) this.toggle(this.items()[index]);
      else this.only(this.items()[index]);
      this.list.element.focus();
    });
    row.addEventListener('dblclick', () => this.quickLook());
    return row;
  }

  fillRow(row, item, index) {
    const { check, thumb, name, folder, size, kind } = row.parts;
    const selected = this.selected.get(this.tab).has(item.path);
    check.checked = selected;
    row.setAttribute('aria-selected', String(selected));
    row.classList.toggle('cursor', index === this.cursor);
    setText(name, item.name);
    const dir = item.relativePath.includes('/') ? item.relativePath.slice(0, item.relativePath.lastIndexOf('/')) : '';
    setText(folder, dir ? `${item.kind === 'RAW' ? 'RAW' : 'JPG'} 文件夹 / ${dir}` : `${item.kind === 'RAW' ? 'RAW' : 'JPG'} 文件夹`);
    folder.title = item.path;
    setText(kind, item.kind);
    setText(size, formatBytes(item.bytes));
    this.thumbs.fill(thumb, item.path, item.kind);
  }

  // ---- selection ----

  toggle(item) {
    const set = this.selected.get(this.tab);
    if (set.has(item.path)) set.delete(item.path);
    else set.add(item.path);
    this.list.refresh();
    this.showSelection();
  }

  only(item) {
    const set = this.selected.get(this.tab);
    const alone = set.size === 1 && set.has(item.path);
    set.clear();
    if (!alone) set.add(item.path);
    this.list.refresh();
    this.showSelection();
  }

  toggleAll() {
    const set = this.selected.get(this.tab);
    if (this.selectAll.checked) for (const item of this.items()) set.add(item.path);
    else set.clear();
    this.list.refresh();
    this.showSelection();
  }

  chosen() {
    const set = this.selected.get(this.tab);
    return this.items().filter((item) => set.has(item.path));
  }

  showSelection() {
    const n = this.selected.get(this.tab).size;
    const total = this.items().length;
    this.selectAll.checked = n > 0 && n === total;
    this.selectAll.indeterminate = n > 0 && n < total;
    this.selectAll.disabled = total === 0;
    setText(this.selectionText, n ? `已选 ${formatCount(n)} 个` : '全选');
    this.trashButton.disabled = n === 0;
    this.copyButton.disabled = n === 0;
    this.lookButton.disabled = total === 0;
    this.csvButton.disabled = !this.report;
  }

  key(event) {
    const items = this.items();
    if (items.length === 0) return;
    const move = (to) => {
      this.cursor = Math.max(0, Math.min(items.length - 1, to));
      this.list.scrollToIndex(this.cursor);
      this.list.refresh();
    };
    if (event.key === ' ') {
      event.preventDefault();
      this.quickLook();
    } else if (event.key === 'ArrowDown') {
      event.preventDefault();
      move(this.cursor + 1);
      if (event.shiftKey) this.toggle(items[this.cursor]);
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      move(this.cursor - 1);
      if (event.shiftKey) this.toggle(items[this.cursor]);
    } else if (event.key === 'PageDown') {
      event.preventDefault();
      move(this.cursor + this.list.pageRows());
    } else if (event.key === 'PageUp') {
      event.preventDefault();
      move(this.cursor - this.list.pageRows());
    } else if (event.key === 'Enter') {
      event.preventDefault();
      this.toggle(items[this.cursor]);
    } else if (event.key.toLowerCase() === 'a' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      this.selectAll.checked = true;
      this.toggleAll();
    } else if (event.key === 'Delete') {
      event.preventDefault();
      this.confirmTrash();
    }
  }

  // ---- actions ----

  async quickLook() {
    const item = this.items()[this.cursor];
    if (!item) return;
    try {
      await this.call('compare-quicklook', { path: item.path });
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  // A modal dialog with the given parts and buttons; resolves with the chosen button's value.
  ask(title, body, buttons) {
    clear(this.dialog);
    return new Promise((resolve) => {
      const finish = (value) => {
        this.dialog.close();
        resolve(value);
      };
      this.dialog.append(
        el('h2', { text: title }),
        el('div', { className: 'dialog-body' }, body),
        el('div', { className: 'dialog-buttons' }, buttons.map((b) => el('button', { type: 'button', className: `button ${b.className ?? ''}`, text: b.label, dataset: { answer: String(b.value) }, on: { click: () => finish(b.value) } }))));
      this.dialog.onclose = () => resolve(undefined);
      this.dialog.oncancel = () => resolve(undefined);
      this.dialog.showModal();
      this.dialog.querySelector('.dialog-buttons button:last-child')?.focus();
    });
  }

  async confirmTrash() {
    const items = this.chosen();
    if (items.length === 0) return;
    const folders = foldersOf(items);
    const body = [
      el('p', { text: `将把 ${formatCount(items.length)} 个文件移入废纸篓，它们来自：` }),
      el('ul', { className: 'folder-list' }, folders.slice(0, 6).map((f) => el('li', {}, el('span', { className: 'mono', text: f.folder }), el('span', { text: `（${formatCount(f.count)} 个）` })))),
      folders.length > 6 ? el('p', { text: `另有 ${folders.length - 6} 个文件夹。` }) : null,
      el('p', { className: 'muted', text: '文件可以从废纸篓还原。' }),
    ];
    const answer = await this.ask(`把 ${formatCount(items.length)} 个文件移入废纸篓？`, body, [
      { label: '移入废纸篓', value: true, className: 'danger' },
      { label: '取消', value: false },
    ]);
    if (answer !== true) return;
    try {
      const result = await this.call('compare-trash', { files: items.map((i) => itemAsPhoto(i, this.report)) });
      const after = withoutTrashed(this.report, items, result.errors);
      this.selected.get(this.tab).clear();
      this.report = after;
      this.showTabCounts();
      this.showTab(this.tab);
      if (result.errors.length) {
        await this.ask(`${formatCount(after.trashedCount)} 个已移入废纸篓，${result.errors.length} 个没有移走`,
          el('ul', { className: 'issue-list' }, result.errors.map((e) => el('li', { className: 'mono', text: e }))), [{ label: '好', value: true }]);
      } else {
        this.notice.show(`${formatCount(after.trashedCount)} 个文件已移入废纸篓`);
      }
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  showTabCounts() {
    for (const t of tabs) setText(this.tabButtons.get(t.list), `${t.label}（${formatCount(this.report[t.list].length)}）`);
  }

  async preflight() {
    const items = this.chosen();
    if (items.length === 0) return;
    const paths = await this.call('pick', { directories: true, multiple: false, title: '选择要复制到的文件夹' });
    if (!paths?.length) return;
    const destination = paths[0];
    const files = items.map((i) => itemAsPhoto(i, this.report));
    let conflicts;
    try {
      conflicts = await this.call('compare-copy-preflight', { files, destination });
    } catch (error) {
      this.notice.error(error.message);
      return;
    }
    const same = conflicts.filter((c) => c.identical).length;
    const differ = conflicts.length - same;
    const body = conflicts.length === 0
      ? el('p', { text: `目标文件夹里没有同名文件，${formatCount(items.length)} 个文件可以直接复制。` })
      : [
          el('p', { text: `目标文件夹里已有 ${formatCount(conflicts.length)} 个同名文件：${formatCount(same)} 个内容相同（复制时跳过），${formatCount(differ)} 个内容不同（复制时另存，不覆盖）。` }),
          el('ul', { className: 'issue-list' }, conflicts.slice(0, 300).map((c) => el('li', {}, el('span', { className: 'mono', text: c.path }), el('span', { className: c.identical ? 'muted' : 'problem', text: c.identical ? ' — 内容相同' : ' — 内容不同' })))),
        ];
    const answer = await this.ask('复制前检查', [el('p', { className: 'mono', text: destination }), body].flat(), [
      { label: `复制 ${formatCount(items.length)} 个文件`, value: true, className: 'primary' },
      { label: '关闭', value: false },
    ]);
    if (answer !== true) return;
    try {
      await this.tracker.start('export', {
        files, destination, useSubfolder: false, relativePaths: true,
        options: { format: 'original', maxEdge: 0, quality: 0.9 },
      }, { kind: 'export', title: `复制比对文件到 ${destination}` });
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  async saveCsv() {
    if (!this.report) return;
    try {
      const saved = await this.call('compare-export', { csv: compareListCsv(this.report) });
      if (saved) this.notice.show('比对清单已保存');
    } catch (error) {
      this.notice.error(error.message);
    }
  }
}
