// 比对: compares a RAW folder with a JPG folder of the same shoot and acts on what is missing
// on either side: thumbnails, quick look (also on the space bar), move to the Trash after a
// confirmation, a check of a planned copy for clashes (and the copy), the list saved as CSV.
// Wires the model to its views; folders also arrive dropped on their boxes.

import { el, setText } from '../dom.js';
import { formatCount } from '../format.js';
import { foldersOf } from './compare_list.js';
import { comparisonProgressText } from './compare_model.js';
import { FolderPairView } from './folder_pair_view.js';
import { ReportView } from './report_view.js';
import { AskDialog } from './ask_dialog.js';

const folderCheckMillis = 3000;

export class CompareScreen {
  // model: a CompareModel; thumbnails: a ThumbnailLoader for the rows.
  constructor(container, { model, thumbnails, notice, on, heap }) {
    this.container = container;
    this.heap = heap;
    this.model = model;
    this.thumbnails = thumbnails;
    this.notice = notice;
    this.folders = new FolderPairView();
    this.report = new ReportView(thumbnails);
    this.dialog = new AskDialog();
    container.append(
      el(
        'div',
        { className: 'view-head' },
        el('h1', { text: '比对' }),
        el('p', { className: 'view-lead', text: '比较同一场拍摄的 RAW 文件夹和 JPG 文件夹，找出只在一边的文件。' }),
      ),
      ...this.folders.elements,
      this.report.element,
      this.dialog.element,
    );

    this.folders.bindPick((side) => this.pick(side));
    this.folders.bindStart(() => this.run());
    this.folders.bindCancel(() => this.cancel());
    this.report.bindTab((list) => this.showTab(list));
    this.report.bindRowClick((index, toggle) => {
      model.cursor = index;
      const item = model.items()[index];
      if (toggle) model.toggle(item);
      else model.only(item);
      this.showSelection();
    });
    this.report.bindRowOpen(() => this.quickLook());
    this.report.bindSelectAll((on) => {
      model.selectAll(on);
      this.showSelection();
    });
    this.report.bindKeys({
      move: (index, extend) => {
        model.moveCursor(index);
        this.report.showCursor(model.cursor);
        if (extend) {
          model.toggle(model.items()[model.cursor]);
          this.showSelection();
        }
      },
      toggle: () => {
        model.toggle(model.items()[model.cursor]);
        this.showSelection();
      },
      look: () => this.quickLook(),
      selectAll: () => {
        model.selectAll(true);
        this.showSelection();
      },
      trash: () => this.confirmTrash(),
    });
    this.report.bindActions({
      trash: () => this.confirmTrash(),
      copy: () => this.preflight(),
      look: () => this.quickLook(),
      csv: () => this.saveCsv(),
      close: () => this.closeReport(),
    });

    on('drop', (paths, x, y) => this.dropped(paths, x, y));
    on('dragHover', (x, y) => this.folders.showDropTarget(this.sideAt(x, y)));
    on('dragClear', () => this.folders.showDropTarget(null));
    this.showFolders();
  }

  shown() {}

  // ---- folders ----

  async pick(side) {
    const paths = await this.model.pickFolder(side);
    if (paths?.length) this.setFolder(side, paths[0]);
  }

  setFolder(side, path) {
    this.model.setFolder(side, path);
    this.showFolders();
  }

  showFolders() {
    this.folders.showFolders(this.model.folders, this.model.canStart());
  }

  sideAt(x, y) {
    return this.container.hidden ? null : this.folders.sideAt(x, y);
  }

  dropped(paths, x, y) {
    if (this.container.hidden || paths.length === 0) return;
    this.folders.showDropTarget(null);
    const { folders } = this.model;
    const side = this.sideAt(x, y) ?? (!folders.raw ? 'raw' : !folders.jpg ? 'jpg' : null);
    if (!side) {
      this.notice.show('请把文件夹拖到“RAW 文件夹”或“JPG 文件夹”上');
      return;
    }
    this.setFolder(side, paths[0]);
  }

  // ---- the comparison ----

  async run() {
    if (this.model.running) return;
    const running = this.model.compare((status) => this.folders.showProgress(comparisonProgressText(status)));
    this.showFolders();
    this.folders.showRunning(true);
    this.folders.showProgress('正在比对…');
    try {
      await running;
      this.thumbnails.clear();
      this.report.showReport(this.model.report);
      this.showTab(this.model.tab);
      this.folders.showProgress('');
      this.watchFolders();
    } catch (error) {
      this.folders.showProgress(error.message, { problem: true });
    } finally {
      this.folders.showRunning(false);
      this.showFolders();
    }
  }

  // 关闭报告, or its folders gone: the report, its rows and its thumbnails are let go.
  closeReport(reason = '') {
    this.stopWatch();
    this.model.closeReport();
    this.thumbnails.clear();
    this.heap?.soon();
    this.report.hideReport();
    this.folders.showProgress(reason, { problem: Boolean(reason) });
  }

  // While a report is open, its folders are looked at every few seconds: a report of a card
  // that was pulled is of no use and holds every file's row.
  watchFolders() {
    this.stopWatch();
    this.watch = setInterval(async () => {
      if (this.model.running || this.checking) return;
      this.checking = true;
      try {
        if (await this.model.reportFoldersGone()) this.closeReport('比对的文件夹已不在，报告已关闭');
      } finally {
        this.checking = false;
      }
    }, folderCheckMillis);
  }

  stopWatch() {
    clearInterval(this.watch);
    this.watch = null;
  }

  async cancel() {
    this.folders.showRunning(true, true);
    this.folders.showProgress('正在取消…');
    await this.model.cancel().catch(() => {});
  }

  showTab(list) {
    this.model.setTab(list);
    this.report.showTab(this.model.report, list, (item) => this.model.isSelected(item));
    this.showSelection();
  }

  showSelection() {
    this.report.showSelection(this.model.selection().size, {
      total: this.model.items().length,
      hasReport: Boolean(this.model.report),
    });
  }

  // ---- actions ----

  async quickLook() {
    try {
      await this.model.quickLook();
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  async confirmTrash() {
    const items = this.model.chosen();
    if (items.length === 0) return;
    const folders = foldersOf(items);
    const body = [
      el('p', { text: `将把 ${formatCount(items.length)} 个文件移入废纸篓，它们来自：` }),
      el(
        'ul',
        { className: 'folder-list' },
        folders
          .slice(0, 6)
          .map((f) =>
            el(
              'li',
              {},
              el('span', { className: 'mono', text: f.folder }),
              el('span', { text: `（${formatCount(f.count)} 个）` }),
            ),
          ),
      ),
      folders.length > 6 ? el('p', { text: `另有 ${folders.length - 6} 个文件夹。` }) : null,
      el('p', { className: 'muted', text: '文件可以从废纸篓还原。' }),
    ];
    const answer = await this.dialog.ask(`把 ${formatCount(items.length)} 个文件移入废纸篓？`, body, [
      { label: '移入废纸篓', value: true, className: 'danger' },
      { label: '取消', value: false },
    ]);
    if (answer !== true) return;
    try {
      const { trashedCount, errors } = await this.model.trash(items);
      this.showTab(this.model.tab);
      if (errors.length) {
        await this.dialog.ask(
          `${formatCount(trashedCount)} 个已移入废纸篓，${errors.length} 个没有移走`,
          el(
            'ul',
            { className: 'issue-list' },
            errors.map((e) => el('li', { className: 'mono', text: e })),
          ),
          [{ label: '好', value: true }],
        );
      } else {
        this.notice.show(`${formatCount(trashedCount)} 个文件已移入废纸篓`);
      }
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  async preflight() {
    const items = this.model.chosen();
    if (items.length === 0) return;
    const paths = await this.model.pickCopyDestination();
    if (!paths?.length) return;
    const destination = paths[0];
    let conflicts;
    try {
      conflicts = await this.model.preflight(items, destination);
    } catch (error) {
      this.notice.error(error.message);
      return;
    }
    const same = conflicts.filter((c) => c.identical).length;
    const differ = conflicts.length - same;
    const body =
      conflicts.length === 0
        ? el('p', { text: `目标文件夹里没有同名文件，${formatCount(items.length)} 个文件可以直接复制。` })
        : [
            el('p', {
              text: `目标文件夹里已有 ${formatCount(conflicts.length)} 个同名文件：${formatCount(same)} 个内容相同（复制时跳过），${formatCount(differ)} 个内容不同（复制时另存，不覆盖）。`,
            }),
            el(
              'ul',
              { className: 'issue-list' },
              conflicts.slice(0, 300).map((c) =>
                el(
                  'li',
                  {},
                  el('span', { className: 'mono', text: c.path }),
                  el('span', {
                    className: c.identical ? 'muted' : 'problem',
                    text: c.identical ? ' — 内容相同' : ' — 内容不同',
                  }),
                ),
              ),
            ),
          ];
    const answer = await this.dialog.ask(
      '复制前检查',
      [el('p', { className: 'mono', text: destination }), body].flat(),
      [
        { label: `复制 ${formatCount(items.length)} 个文件`, value: true, className: 'primary' },
        { label: '关闭', value: false },
      ],
    );
    if (answer !== true) return;
    try {
      await this.model.copy(items, destination);
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  async saveCsv() {
    if (!this.model.report) return;
    try {
      if (await this.model.saveCsv()) this.notice.show('比对清单已保存');
    } catch (error) {
      this.notice.error(error.message);
    }
  }
}
