// 找片: finds a client's picks in a linked photo library from a list of numbers, lets the user
// choose where two bodies gave the same number, and exports the chosen photos into a picks
// folder ("挑片" by default).

import { el, clear, setText } from '../dom.js';
import { formatCaptureTime, formatCount, lastComponent } from '../format.js';
import { describeScan, initialScanState, nextScanState } from '../import/scan_progress.js';
import { ThumbnailLoader } from '../compare/thumbnails.js';
import { showPath } from '../compare/path_text.js';
import { ExportOptionsPanel } from '../export/options_view.js';
import { filesToExport } from '../export/options.js';
import { indexPhotos, initialChoice, matchNumbers, photosToExport, unchosen } from './matcher.js';
import { namesForHistory, parseNumberList } from './number_parser.js';

const pollInterval = 250;
const shownNumbers = 400;

export class FindView {
  constructor(container, context) {
    this.container = container;
    this.call = context.call;
    this.notice = context.notice;
    this.tracker = context.tracker;
    this.preferences = context.preferences;
    this.library = null; // { path, name, photos, index }
    this.parsed = parseNumberList('');
    this.match = null;
    this.choice = new Map();
    this.destination = '';
    this.busy = false;
    this.thumbs = new ThumbnailLoader(this.call, () => this.refreshThumbs());
    this.build();
    this.tracker.on('end', (job) => this.jobEnded(job));
  }

  build() {
    // Libraries.
    this.archiveList = el('ul', { className: 'archive-list' });
    this.libraryState = el('div', { className: 'library-state', role: 'status', 'aria-live': 'polite' });
    this.libraryCancel = el('button', { type: 'button', className: 'button', text: '取消', hidden: true, on: { click: () => this.call('cancel-scan').catch(() => {}) } });
    this.linkButton = el('button', { type: 'button', className: 'button', text: '关联照片库…', on: { click: () => this.linkLibrary() } });
    const librarySection = el('section', { className: 'panel', 'aria-label': '照片库' },
      el('div', { className: 'panel-head' }, el('h2', { text: '1. 照片库' }), this.linkButton),
      el('p', { className: 'muted', text: '在哪个文件夹里找。关联过的照片库会留在这里。' }),
      this.archiveList,
      el('div', { className: 'inline' }, this.libraryState, this.libraryCancel));

    // The number list.
    this.text = el('textarea', {
      className: 'input number-text', rows: 5, spellcheck: false, 'aria-label': '选片名单',
      placeholder: '粘贴客户发来的编号，例如：1234、1240，1302-1310，第1450张',
    });
    this.text.addEventListener('input', () => {
      clearTimeout(this.parseTimer);
      this.parseTimer = setTimeout(() => this.parse(), 150);
    });
    this.fileButton = el('button', { type: 'button', className: 'button', text: '读取文本文件…', on: { click: () => this.readFile() } });
    this.parsedView = el('div', { className: 'parsed', role: 'status', 'aria-live': 'polite' });
    this.historyList = el('ul', { className: 'history-list' });
    this.historySummary = el('summary', { text: '历史名单' });
    this.history = el('details', { className: 'history' }, this.historySummary, this.historyList);
    const listSection = el('section', { className: 'panel', 'aria-label': '选片名单' },
      el('div', { className: 'panel-head' }, el('h2', { text: '2. 选片名单' }), this.fileButton),
      this.text, this.parsedView, this.history);

    // Matching.
    this.findButton = el('button', { type: 'button', className: 'button primary', text: '查找照片', on: { click: () => this.find() } });
    this.findHint = el('span', { className: 'muted' });
    this.matchSummary = el('div', { className: 'match-summary', role: 'status', hidden: true });
    this.missingView = el('div', { className: 'missing', hidden: true });
    this.resultList = el('div', { className: 'match-list' });
    const matchSection = el('section', { className: 'panel', 'aria-label': '查找结果' },
      el('div', { className: 'panel-head' }, el('h2', { text: '3. 核对照片' }), el('div', { className: 'inline' }, this.findHint, this.findButton)),
      this.matchSummary, this.missingView, this.resultList);

    // Export.
    this.options = new ExportOptionsPanel(this.preferences, { title: null, onChange: () => this.showExportState() });
    this.destinationText = el('div', { className: 'folder-path unset', text: '未选择' });
    this.destinationButton = el('button', { type: 'button', className: 'button', text: '选择…', on: { click: () => this.pickDestination() } });
    this.exportButton = el('button', { type: 'button', className: 'button primary', text: '导出', on: { click: () => this.exportPicks() } });
    this.exportState = el('p', { className: 'export-state', role: 'status' });
    const exportSection = el('section', { className: 'panel', 'aria-label': '导出' },
      el('div', { className: 'panel-head' }, el('h2', { text: '4. 导出' })),
      this.options.element,
      el('div', { className: 'field' }, el('label', { text: '保存位置' }), el('div', { className: 'folder-box small' }, this.destinationText, this.destinationButton)),
      el('div', { className: 'actions' }, this.exportButton, this.exportState));

    this.container.append(
      el('div', { className: 'view-head' }, el('h1', { text: '找片' }),
        el('p', { className: 'view-lead', text: '按客户发来的编号，在照片库里找出选中的照片，核对后导出到“挑片”文件夹。' })),
      el('div', { className: 'find-grid' }, librarySection, listSection),
      matchSection, exportSection);
    this.parse();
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
    try {
      this.showArchives(await this.call('archives'));
    } catch (error) {
      this.showArchives([]);
      setText(this.libraryState, error.message);
    }
  }

  showArchives(archives) {
    clear(this.archiveList);
    if (archives.length === 0) {
      this.archiveList.append(el('li', { className: 'muted', text: '还没有照片库。点“关联照片库…”选择拍摄文件夹。' }));
      return;
    }
    for (const a of archives) {
      const current = this.library?.path === a.path;
      this.archiveList.append(el('li', { className: current ? 'archive current' : 'archive', dataset: { path: a.path } },
        el('div', { className: 'archive-text' },
          el('span', { className: 'archive-name', text: a.name || a.path }),
          el('span', { className: 'muted', text: ` ${formatCount(a.count)} 张 · ${a.updated.slice(0, 10)}` }),
          el('div', { className: 'mono small', text: a.path, title: a.path })),
        el('button', { type: 'button', className: 'button quiet', text: current ? '重新读取' : '使用', disabled: this.busy, on: { click: () => this.useLibrary(a.path) } }),
        el('button', { type: 'button', className: 'button quiet', text: '移除', 'aria-label': `从列表移除 ${a.name}`, disabled: this.busy, on: { click: () => this.removeArchive(a) } })));
    }
  }

  async removeArchive(archive) {
    try {
      await this.call('remove-archive', { path: archive.path });
      if (this.library?.path === archive.path) this.setLibrary(null);
      await this.loadArchives();
      this.notice.show(`已从列表移除“${archive.name}”，文件夹里的照片没有改动`);
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  async linkLibrary() {
    const paths = await this.call('pick', { directories: true, multiple: false, title: '选择照片库文件夹' });
    if (paths?.length) await this.link(paths[0]);
  }

  // Records the folder as a library (its scan followed), then reads it for matching.
  async link(path) {
    const linked = await this.scanWith('正在关联', () => this.call('link', { path }));
    await this.loadArchives();
    if (linked) await this.useLibrary(path);
  }

  // Reads a library with capture data, so two bodies can be told apart by camera and time.
  async useLibrary(path) {
    const photos = await this.scanWith('正在读取照片库', () => this.call('scan', { paths: [path], metadata: true, tags: false }));
    if (!photos) return;
    this.setLibrary({ path, name: lastComponent(path), photos, index: indexPhotos(photos) });
    const known = await this.call('export-locations').catch(() => ({}));
    if (!this.destination && known?.[path]) this.setDestination(known[path]);
  }

  setLibrary(library) {
    this.library = library;
    this.match = null;
    if (library) {
      const cameras = new Set(library.photos.map((p) => p.camera).filter(Boolean));
      setText(this.libraryState, `正在使用“${library.name}”：${formatCount(library.photos.length)} 张${cameras.size ? `，${cameras.size} 台相机` : ''}`);
    } else {
      setText(this.libraryState, '');
    }
    this.loadArchives();
    this.showMatch();
  }

  // Runs a scan-family command while following "scan-status"; answers its value, or null
  // after showing its refusal.
  async scanWith(label, run) {
    if (this.busy) return null;
    this.busy = true;
    this.linkButton.disabled = true;
    this.libraryCancel.hidden = false;
    let state = initialScanState();
    setText(this.libraryState, `${label}…`);
    const poll = setInterval(async () => {
      const status = await this.call('scan-status').catch(() => null);
      if (!this.busy || !status?.running) return;
      state = nextScanState(state, status);
      setText(this.libraryState, `${label}：${describeScan(state).text}`);
    }, pollInterval);
    try {
      return await run();
    } catch (error) {
      setText(this.libraryState, error.message);
      return null;
    } finally {
      clearInterval(poll);
      this.busy = false;
      this.linkButton.disabled = false;
      this.libraryCancel.hidden = true;
      this.showFindState();
    }
  }

  // ---- the number list ----

  async readFile() {
    const paths = await this.call('pick', { directories: false, files: true, multiple: false, title: '选择名单文件' });
    if (!paths?.length) return;
    try {
      this.text.value = await this.call('text', { path: paths[0] });
      this.parse();
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  parse() {
    this.parsed = parseNumberList(this.text.value);
    const p = this.parsed;
    clear(this.parsedView);
    if (p.numbers.length === 0 && p.unread.length === 0 && p.notes.length === 0) {
      this.parsedView.append(el('p', { className: 'muted', text: '编号可以用空格、换行、逗号、顿号、分号、“和”“及”隔开；连续编号写成 1302-1310 或 1302到1310；也可以直接粘贴文件名。' }));
    } else {
      this.parsedView.append(el('p', { className: 'parsed-count', text: `读出 ${formatCount(p.numbers.length)} 个编号` }));
      const chips = el('div', { className: 'chips numbers' }, p.numbers.slice(0, shownNumbers).map((n) => el('span', { className: 'chip', text: n.text })));
      if (p.numbers.length > shownNumbers) chips.append(el('span', { className: 'muted', text: `…等共 ${formatCount(p.numbers.length)} 个` }));
      if (p.numbers.length) this.parsedView.append(chips);
      if (p.notes.length) this.parsedView.append(el('ul', { className: 'notes' }, p.notes.map((n) => el('li', { dataset: { kind: n.kind }, text: n.message }))));
      if (p.unread.length)
        this.parsedView.append(el('div', { className: 'unread' },
          el('span', { className: 'problem', text: `没有读懂 ${p.unread.length} 处，请检查：` }),
          el('div', { className: 'chips' }, p.unread.map((u) => el('span', { className: 'chip bad', text: u })))));
    }
    this.showFindState();
  }

  async loadHistory() {
    try {
      this.showHistory(await this.call('number-history'));
    } catch (error) {
      clear(this.historyList);
      this.historyList.append(el('li', { className: 'problem', text: error.message }));
    }
  }

  showHistory(lists) {
    setText(this.historySummary, `历史名单（${lists.length}）`);
    clear(this.historyList);
    if (lists.length === 0) this.historyList.append(el('li', { className: 'muted', text: '查找过的名单会留在这里。' }));
    for (const list of lists) {
      const preview = list.names.slice(0, 8).join('、') + (list.names.length > 8 ? '…' : '');
      this.historyList.append(el('li', { className: 'history-item' },
        el('div', { className: 'history-text' }, el('span', { text: `${formatCount(list.names.length)} 个编号 · ${formatCaptureTime(list.updated.replace('T', ' ').replace('Z', ''))}` }), el('div', { className: 'muted small', text: preview })),
        el('button', { type: 'button', className: 'button quiet', text: '使用', on: { click: () => { this.text.value = list.names.join('\n'); this.parse(); } } }),
        el('button', { type: 'button', className: 'button quiet', text: '删除', on: { click: () => this.removeList(list.id) } })));
    }
  }

  async removeList(id) {
    try {
      await this.call('remove-number-list', { id });
      await this.loadHistory();
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  // ---- matching ----

  showFindState() {
    const ready = Boolean(this.library) && this.parsed.numbers.length > 0 && !this.busy;
    this.findButton.disabled = !ready;
    setText(this.findHint, !this.library ? '先选一个照片库' : this.parsed.numbers.length === 0 ? '先填写选片名单' : '');
  }

  async find() {
    if (!this.library || this.parsed.numbers.length === 0) return;
    this.match = matchNumbers(this.parsed.numbers, this.library.index);
    this.choice = initialChoice(this.match);
    this.thumbs.clear();
    this.showMatch();
    const names = namesForHistory(this.parsed);
    if (names) {
      try {
        this.showHistory(await this.call('save-number-list', { names }));
      } catch (error) {
        this.notice.error(error.message);
      }
    }
  }

  showMatch() {
    clear(this.matchSummary);
    clear(this.resultList);
    this.matchSummary.hidden = !this.match;
    clear(this.missingView);
    this.missingView.hidden = true;
    const m = this.match;
    if (!m) {
      this.showExportState();
      return;
    }
    const found = m.results.filter((r) => r.status !== 'missing').length;
    this.matchSummary.append(
      el('span', { className: 'stat' }, el('span', { className: 'stat-value', text: formatCount(found) }), el('span', { className: 'stat-label', text: '个编号找到了' })),
      el('span', { className: 'stat' }, el('span', { className: 'stat-value', text: formatCount(m.toChoose) }), el('span', { className: 'stat-label', text: '个需要选择' })),
      el('span', { className: `stat${m.missing.length ? ' bad' : ''}` }, el('span', { className: 'stat-value', text: formatCount(m.missing.length) }), el('span', { className: 'stat-label', text: '个没有找到' })));
    if (m.missing.length) {
      this.missingView.hidden = false;
      this.missingView.append(el('span', { className: 'problem', text: '没有找到的编号：' }),
        el('div', { className: 'chips' }, m.missing.map((n) => el('span', { className: 'chip bad', dataset: { missing: n.key }, text: n.text }))));
    }
    // Choices first: they block the export.
    const ordered = [...m.results.filter((r) => r.status === 'choose'), ...m.results.filter((r) => r.status === 'found')];
    for (const r of ordered) this.resultList.append(this.resultRow(r));
    this.thumbs.want(m.results.filter((r) => r.status === 'choose').flatMap((r) => r.shots.map((s) => (s.jpg ?? s.raw).path)));
    this.showExportState();
  }

  resultRow(result) {
    const chosen = this.choice.get(result.number.key);
    const row = el('div', { className: `match-row ${result.status}`, dataset: { number: result.number.key } },
      el('div', { className: 'match-number', text: result.number.text }));
    const shots = el('div', { className: 'shots' });
    if (result.status === 'choose')
      shots.append(el('div', { className: 'choose-hint', text: `有 ${result.shots.length} 张同号照片，请选择要哪一张（可多选）：` }));
    for (const shot of result.shots) {
      const files = [shot.raw, shot.jpg].filter(Boolean).map((p) => p.name).join(' + ');
      const where = shot.photos[0].path.slice(this.library.path.length).replace(/^\/+/, '').replace(/[^/]*$/, '') || '/';
      const text = el('div', { className: 'shot-text' },
        el('span', { className: 'shot-files', text: files }),
        el('span', { className: 'shot-meta', text: [shot.camera || '相机未知', formatCaptureTime(shot.date) || '时间未知'].join(' · ') }),
        el('span', { className: 'muted small', text: where }));
      if (result.status === 'choose') {
        const box = el('input', { type: 'checkbox', checked: chosen.has(shot.id), dataset: { shot: shot.id } });
        box.addEventListener('change', () => {
          if (box.checked) chosen.add(shot.id);
          else chosen.delete(shot.id);
          row.classList.toggle('resolved', chosen.size > 0);
          this.showExportState();
        });
        const thumb = el('div', { className: 'thumb', dataset: { thumbFor: (shot.jpg ?? shot.raw).path } });
        this.thumbs.fill(thumb, (shot.jpg ?? shot.raw).path, (shot.jpg ?? shot.raw).kind);
        shots.append(el('label', { className: 'shot choice' }, box, thumb, text));
      } else {
        shots.append(el('div', { className: 'shot' }, text));
      }
    }
    row.append(shots);
    return row;
  }

  refreshThumbs() {
    for (const box of this.resultList.querySelectorAll('[data-thumb-for]')) {
      const kind = /\.(jpe?g)$/i.test(box.dataset.thumbFor) ? 'JPG' : 'RAW';
      this.thumbs.fill(box, box.dataset.thumbFor, kind);
    }
  }

  // ---- export ----

  async pickDestination() {
    const paths = await this.call('pick', { directories: true, multiple: false, title: '选择导出位置' });
    if (paths?.length) this.setDestination(paths[0]);
  }

  setDestination(path) {
    this.destination = path;
    showPath(this.destinationText, path, '未选择');
    this.showExportState();
  }

  plan() {
    if (!this.match) return { error: '先查找照片' };
    const waiting = unchosen(this.match, this.choice);
    if (waiting.length) return { error: `还有 ${waiting.length} 个编号没有选择：${waiting.slice(0, 10).map((n) => n.text).join('、')}` };
    const checked = this.options.check();
    if (checked.error) return { error: checked.error };
    const { files, lacking } = photosToExport(this.match, this.choice, filesToExport(this.options.settings));
    if (files.length === 0) return { error: '没有可导出的照片' };
    if (!this.destination) return { error: '请选择导出位置', files, lacking };
    return { files, lacking, options: checked.options, folderName: checked.folderName };
  }

  showExportState() {
    const plan = this.plan();
    this.exportButton.disabled = Boolean(plan.error);
    setText(this.exportButton, plan.files ? `导出 ${formatCount(plan.files.length)} 个文件` : '导出');
    const lacking = plan.lacking?.length ? `（${plan.lacking.length} 个编号没有所选类型的文件：${plan.lacking.slice(0, 10).map((n) => n.text).join('、')}）` : '';
    setText(this.exportState, plan.error ? plan.error : `将导出到 ${this.destination}/${plan.folderName}${lacking}`);
    this.exportState.classList.toggle('problem', Boolean(plan.error) && Boolean(this.match));
  }

  async exportPicks() {
    const plan = this.plan();
    if (plan.error) return;
    this.exportButton.disabled = true;
    try {
      const job = await this.tracker.start('export', {
        files: plan.files, destination: this.destination, useSubfolder: true, folderName: plan.folderName, options: plan.options,
      }, { kind: 'export', title: `导出挑片（${formatCount(plan.files.length)} 个文件）` });
      this.findJob = job.id;
      setText(this.exportState, `正在导出到 ${this.destination}/${plan.folderName}…`);
      if (this.library) this.call('save-export-location', { root: this.destination, paths: [this.library.path] }).catch(() => {});
      if (job.ended) this.jobEnded(job);
    } catch (error) {
      setText(this.exportState, error.message);
      this.exportState.classList.add('problem');
      this.exportButton.disabled = false;
    }
  }

  async jobEnded(job) {
    if (job.id !== this.findJob) return;
    this.findJob = null;
    const p = job.progress;
    if (!p.cancelled) {
      await this.call('find-completed', { id: job.id }).catch(() => {});
      const failed = p.errors.length ? `，${p.errors.length} 个失败` : '';
      setText(this.exportState, `导出完成：写入 ${formatCount(p.copied)} 个，跳过 ${formatCount(p.skipped)} 个${failed}`);
      this.exportState.classList.toggle('problem', p.errors.length > 0);
    } else {
      setText(this.exportState, '导出已停止');
    }
    this.exportButton.disabled = false;
  }
}
