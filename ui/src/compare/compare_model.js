// 比对's state and its talk with the native side: the two folders, the comparison (followed
// by the page's scan runner), the report with one selection per list, the cursor, and the
// actions on the chosen files. No DOM: the screen shows what this holds.

import { formatCount } from '../format.js';
import { compareListCsv, itemAsPhoto, withoutTrashed } from './compare_list.js';

export const reportLists = ['rawMissing', 'jpgMissing', 'ambiguous'];

// The progress line of a running comparison, from its "scan-status".
export function comparisonProgressText(status) {
  const problems = status.errorCount ? ` · ${formatCount(status.errorCount)} 个问题` : '';
  return `正在比对… RAW ${formatCount(status.rawCount)} 个 · JPG ${formatCount(status.jpgCount)} 个${problems} · ${status.current}`;
}

export class CompareModel {
  // scans: the page's ScanRunner; tracker: the JobTracker that follows the copy.
  constructor({ call, scans, tracker }) {
    this.call = call;
    this.scans = scans;
    this.tracker = tracker;
    this.folders = { raw: '', jpg: '' };
    this.running = false;
    this.report = null;
    this.tab = 'rawMissing';
    this.selected = new Map(reportLists.map((list) => [list, new Set()]));
    this.cursor = 0;
  }

  setFolder(side, path) {
    this.folders[side] = path;
  }

  canStart() {
    return !this.running && Boolean(this.folders.raw) && Boolean(this.folders.jpg);
  }

  pickFolder(side) {
    return this.call('pick', {
      directories: true,
      multiple: false,
      title: side === 'raw' ? '选择 RAW 文件夹' : '选择 JPG 文件夹',
    });
  }

  // Runs the comparison; `onStatus(status)` while it runs. A refusal (or a cancel) is
  // thrown with the native text and leaves the last report in place.
  async compare(onStatus) {
    if (this.running) return;
    this.running = true;
    try {
      // As text: a report of 20,000 files is parsed here, not turned into page values on
      // the window's thread.
      const text = await this.scans.run(
        'compare-scan',
        { rawPath: this.folders.raw, jpgPath: this.folders.jpg, replyAsText: true },
        onStatus,
      );
      this.setReport(typeof text === 'string' ? JSON.parse(text) : text);
    } finally {
      this.running = false;
    }
  }

  cancel() {
    return this.scans.cancel();
  }

  // A new report opens at its first list that has files.
  setReport(report) {
    this.report = report;
    for (const set of this.selected.values()) set.clear();
    this.setTab(reportLists.find((list) => report[list].length > 0) ?? 'rawMissing');
  }

  // Lets the report go (关闭报告, or its folders gone): a report of 20,000 files is held by
  // nothing else, so its memory can return.
  closeReport() {
    this.report = null;
    for (const set of this.selected.values()) set.clear();
    this.setTab('rawMissing');
  }

  // Whether a folder of the open report can no longer be listed (a card pulled, a disk gone),
  // or lists nothing. The listing comes as text: its names are not needed, only that it is there.
  async reportFoldersGone() {
    if (!this.report) return false;
    for (const path of [this.report.rawRoot, this.report.jpgRoot]) {
      if (!path) continue;
      try {
        const names = await this.call('folder-entries', { path, replyAsText: true });
        if (names === '[]' || (Array.isArray(names) && names.length === 0)) return true;
      } catch {
        return true;
      }
    }
    return false;
  }

  setTab(list) {
    this.tab = list;
    this.cursor = 0;
  }

  items() {
    return this.report ? this.report[this.tab] : [];
  }

  selection() {
    return this.selected.get(this.tab);
  }

  isSelected(item) {
    return this.selection().has(item.path);
  }

  toggle(item) {
    const set = this.selection();
    if (set.has(item.path)) set.delete(item.path);
    else set.add(item.path);
  }

  // A plain click: the item alone, or nothing when it was alone already.
  only(item) {
    const set = this.selection();
    const alone = set.size === 1 && set.has(item.path);
    set.clear();
    if (!alone) set.add(item.path);
  }

  selectAll(on) {
    const set = this.selection();
    if (on) for (const item of this.items()) set.add(item.path);
    else set.clear();
  }

  chosen() {
    const set = this.selection();
    return this.items().filter((item) => set.has(item.path));
  }

  moveCursor(index) {
    const count = this.items().length;
    this.cursor = Math.max(0, Math.min(count - 1, index));
  }

  quickLook() {
    const item = this.items()[this.cursor];
    return item ? this.call('compare-quicklook', { path: item.path }) : Promise.resolve(false);
  }

  // Moves the items to the Trash; the report loses the moved ones. Answers
  // {trashedCount, errors}, errors as "path：reason" lines.
  async trash(items) {
    const result = await this.call('compare-trash', { files: items.map((item) => itemAsPhoto(item, this.report)) });
    const after = withoutTrashed(this.report, items, result.errors);
    this.selection().clear();
    this.report = after;
    this.setTab(this.tab);
    return { trashedCount: after.trashedCount, errors: result.errors };
  }

  pickCopyDestination() {
    return this.call('pick', { directories: true, multiple: false, title: '选择要复制到的文件夹' });
  }

  // The clashes a copy of the items into `destination` would meet.
  preflight(items, destination) {
    return this.call('compare-copy-preflight', {
      files: items.map((item) => itemAsPhoto(item, this.report)),
      destination,
    });
  }

  copy(items, destination) {
    const files = items.map((item) => itemAsPhoto(item, this.report));
    return this.tracker.start(
      'export',
      {
        files,
        destination,
        useSubfolder: false,
        relativePaths: true,
        options: { format: 'original', maxEdge: 0, quality: 0.9 },
      },
      { kind: 'export', title: `复制比对文件到 ${destination}` },
    );
  }

  // Saves the list through the native save panel; answers whether it was saved.
  saveCsv() {
    return this.call('compare-export', { csv: compareListCsv(this.report) });
  }
}
