// 找片: finds a client's picks in a linked photo library from a list of numbers, lets the user
// choose where two bodies gave the same number, and exports the chosen photos into a picks
// folder ("挑片" by default). Wires the model to its four panels.

import { el } from '../dom.js';
import { formatCount } from '../format.js';
import { describeScan, initialScanState, nextScanState } from '../scan_progress.js';
import { LibraryView } from './library_view.js';
import { NumberListView } from './number_list_view.js';
import { MatchView } from './match_view.js';
import { FindExportView } from './find_export_view.js';

export class FindScreen {
  // model: a FindModel; thumbnails: a ThumbnailLoader for the shots to choose from.
  constructor(container, { model, thumbnails, notice, tracker, preferences }) {
    this.model = model;
    this.thumbnails = thumbnails;
    this.notice = notice;
    this.libraryView = new LibraryView();
    this.listView = new NumberListView();
    this.matchView = new MatchView(thumbnails);
    this.exportView = new FindExportView(preferences);
    container.append(
      el(
        'div',
        { className: 'view-head' },
        el('h1', { text: '找片' }),
        el('p', {
          className: 'view-lead',
          text: '按客户发来的编号，在照片库里找出选中的照片，核对后导出到“挑片”文件夹。',
        }),
      ),
      el('div', { className: 'find-grid' }, this.libraryView.element, this.listView.element),
      this.matchView.element,
      this.exportView.element,
    );

    this.libraryView.bindLink(() => this.linkLibrary());
    this.libraryView.bindCancel(() => model.cancelScan().catch(() => {}));
    this.libraryView.bindUse((path) => this.useLibrary(path));
    this.libraryView.bindRemove((archive) => this.removeArchive(archive));
    this.listView.bindInput((text) => this.parse(text));
    this.listView.bindReadFile(() => this.readFile());
    this.listView.bindHistory({
      use: (list) => {
        this.listView.setText(list.names.join('\n'));
        this.parse(list.names.join('\n'));
      },
      remove: (id) => this.removeList(id),
    });
    this.matchView.bindFind(() => this.find());
    this.matchView.bindChoose((key, shotId, on) => {
      const resolved = model.choose(key, shotId, on);
      this.showExportState();
      return resolved;
    });
    this.matchView.bindSettle((by, key) => {
      const { settled, left } = model.settleAll(by, key);
      this.showMatch();
      this.notice.show(
        `已选定 ${formatCount(settled)} 个编号${left ? `，还有 ${formatCount(left)} 个需要逐个选择` : ''}`,
      );
    });
    this.exportView.bindOptionsChange(() => this.showExportState());
    this.exportView.bindPickDestination(() => this.pickDestination());
    this.exportView.bindExport(() => this.exportPicks());
    tracker.on('end', (job) => this.jobEnded(job));
    this.parse('');
  }

  // Imports add their destinations to the libraries, so the list is read again each time.
  shown() {
    this.loadArchives();
    if (!this.historyLoaded) {
      this.historyLoaded = true;
      this.loadHistory();
    }
  }

  // ---- libraries ----

  async loadArchives() {
    let archives = [];
    try {
      archives = await this.model.archives();
    } catch (error) {
      this.libraryView.showState(error.message);
    }
    const { library } = this.model;
    this.libraryView.showArchives(archives, {
      current: library?.path,
      busy: this.model.busy,
      countThroughLink: library?.throughLink ? library.photos.length : undefined,
    });
  }

  async removeArchive(archive) {
    const inUse = this.model.library?.path === archive.path;
    try {
      await this.model.removeArchive(archive.path);
      if (inUse) this.showLibrary();
      else await this.loadArchives();
      this.notice.show(`已从列表移除“${archive.name}”，文件夹里的照片没有改动`);
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  async linkLibrary() {
    const paths = await this.model.pickLibrary();
    if (paths?.length) await this.link(paths[0]);
  }

  // Records the folder as a library (its scan followed), then reads it for matching.
  async link(path) {
    const linked = await this.scanWith('正在关联', (onStatus) => this.model.link(path, onStatus));
    await this.loadArchives();
    if (linked) await this.useLibrary(path);
  }

  async useLibrary(path) {
    const used = await this.scanWith('正在读取照片库', (onStatus) => this.model.useLibrary(path, onStatus));
    if (!used) return;
    this.showLibrary();
    this.exportView.showDestination(this.model.destination);
    this.showExportState();
  }

  // Runs a scan of the model while showing its progress; answers its value, or null after
  // showing its refusal.
  async scanWith(label, run) {
    if (this.model.busy) return null;
    let state = initialScanState();
    this.libraryView.showState(`${label}…`);
    const scanning = run((status) => {
      state = nextScanState(state, status);
      this.libraryView.showState(`${label}：${describeScan(state).text}`);
    });
    this.libraryView.showBusy(true);
    try {
      return await scanning;
    } catch (error) {
      this.libraryView.showState(error.message);
      return null;
    } finally {
      this.libraryView.showBusy(false);
      this.showFindState();
    }
  }

  // The library in use: its state line, the list marking it, and no matches of another.
  showLibrary() {
    const { library } = this.model;
    if (library?.photos.length === 0) {
      this.libraryView.showState(`“${library.name}”里没有找到 RAW 或 JPG 照片（隐藏的文件夹和链接指向的文件不读取）`);
    } else if (library) {
      const cameras = new Set(library.photos.map((p) => p.camera).filter(Boolean));
      const link = library.throughLink ? '。它是指向另一个文件夹的链接，已按链接读取' : '';
      this.libraryView.showState(
        `正在使用“${library.name}”：${formatCount(library.photos.length)} 张${cameras.size ? `，${cameras.size} 台相机` : ''}${link}`,
      );
    } else {
      this.libraryView.showState('');
    }
    this.loadArchives();
    this.showMatch();
  }

  // ---- the number list ----

  async readFile() {
    const paths = await this.model.pickListFile();
    if (!paths?.length) return;
    try {
      const text = await this.model.readText(paths[0]);
      this.listView.setText(text);
      this.parse(text);
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  parse(text) {
    this.listView.showParsed(this.model.parse(text));
    this.showFindState();
  }

  async loadHistory() {
    try {
      this.listView.showHistory(await this.model.history());
    } catch (error) {
      this.listView.showHistoryProblem(error.message);
    }
  }

  async removeList(id) {
    try {
      await this.model.removeList(id);
      await this.loadHistory();
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  // ---- matching ----

  showFindState() {
    const { library, parsed } = this.model;
    this.matchView.showFindState(
      this.model.canFind(),
      !library ? '先选一个照片库' : parsed.numbers.length === 0 ? '先填写选片名单' : '',
    );
  }

  async find() {
    const saving = this.model.find();
    this.thumbnails.clear();
    this.showMatch();
    try {
      const history = await saving;
      if (history) this.listView.showHistory(history);
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  showMatch() {
    this.matchView.showMatch(this.model.match, this.model.choice, this.model.library);
    this.matchView.showSettle(this.model.settleOptions());
    this.showExportState();
  }

  // ---- export ----

  async pickDestination() {
    const paths = await this.model.pickDestination();
    if (paths?.length) this.setDestination(paths[0]);
  }

  setDestination(path) {
    this.model.destination = path;
    this.exportView.showDestination(path);
    this.showExportState();
  }

  plan() {
    const { settings, checked } = this.exportView.optionValues();
    return this.model.plan(settings, checked);
  }

  showExportState() {
    this.exportView.showPlan(this.plan(), this.model.destination, Boolean(this.model.match));
  }

  async exportPicks() {
    const plan = this.plan();
    if (plan.error) return;
    this.exportView.showExporting(true);
    try {
      const job = await this.model.export(plan);
      this.exportView.showState(`正在导出到 ${this.model.destination}/${plan.folderName}…`);
      if (job.ended) this.jobEnded(job);
    } catch (error) {
      this.exportView.showState(error.message, { problem: true });
      this.exportView.showExporting(false);
    }
  }

  async jobEnded(job) {
    if (!(await this.model.exportEnded(job))) return;
    const p = job.progress;
    if (p.cancelled) {
      this.exportView.showState('导出已停止');
    } else {
      const failed = p.errors.length ? `，${p.errors.length} 个失败` : '';
      this.exportView.showState(
        `导出完成：写入 ${formatCount(p.copied)} 个，跳过 ${formatCount(p.skipped)} 个${failed}`,
        { problem: p.errors.length > 0 },
      );
    }
    this.exportView.showExporting(false);
  }
}
