// The import screen: sources, the photo list and the destination, and what happens when a
// card appears, a job ends, or the user presses Enter.

import { el } from '../dom.js';
import { formatCount } from '../format.js';
import { Selection } from './selection.js';
import { mergeSummaries } from './filters.js';
import { Sources } from './sources.js';
import { SourcesView } from './sources_view.js';
import { PhotoListView } from './photo_list_view.js';
import { DestinationView } from './destination_view.js';
import { planImport, sourceRootOf, sourceRootsOf } from './destination.js';
import { pathsOverlap } from '../paths.js';
import { refusalField } from './refusals.js';
import { rememberRecentFolders } from '../page_memory.js';
import { ImportLedger, cardVerdict, verdictText } from './verdict.js';
import { jobOutcome } from '../job_outcome.js';
import { ExportDialog } from '../export/export_dialog.js';

export class ImportView {
  // scans: the page's ScanRunner; thumbnails: a ThumbnailLoader for the photo list.
  constructor(container, { call, on, notice, tracker, jobsView, preferences, scans, thumbnails, heap }) {
    this.call = call;
    this.heap = heap;
    this.notice = notice;
    this.tracker = tracker;
    this.preferences = preferences;
    this.thumbnails = thumbnails;
    this.selection = new Selection();
    this.sources = new Sources(call, scans);
    this.ledger = new ImportLedger();
    this.touched = new Set(); // source paths that took part in an ended import
    this.current = 'all';
    this.starting = false;

    const sourcesPanel = el('aside', { className: 'panel sources', 'aria-label': '来源' });
    const photosPanel = el('div', { className: 'panel photos' });
    const destinationPanel = el('aside', { className: 'panel destination', 'aria-label': '保存到' });
    container.append(
      el(
        'div',
        { className: 'import' },
        el('div', { className: 'import-side' }, sourcesPanel, destinationPanel),
        photosPanel,
      ),
    );

    this.sourcesView = new SourcesView(sourcesPanel, this.sources, {
      onShow: (id) => this.showSource(id),
      onPick: () => this.pickFolders(),
      verdictFor: (source) => this.verdictFor(source),
    });
    this.list = new PhotoListView(photosPanel, {
      selection: this.selection,
      thumbnails,
      importState: (photo) =>
        this.ledger.verified.has(photo.path) ? 'verified' : this.ledger.failed.has(photo.path) ? 'failed' : null,
      onSelectionChange: () => this.planChanged(),
      onShownChange: () => this.planChanged(),
      onEnter: () => this.start(),
      onExport: () => this.exportSelection(),
      onKeepShownOnly: () => this.keepShownOnly(),
    });
    this.exportDialog = new ExportDialog({ call, notice, tracker, preferences });
    this.destination = new DestinationView(destinationPanel, {
      call,
      preferences,
      onStart: () => this.start(),
      onChange: () => this.planChanged(),
    });

    this.sources.onChange((source) => this.sourceChanged(source));
    preferences.onChange(() => this.planChanged());
    tracker.on('end', (job) => this.jobEnded(job));
    // Running jobs decide whether a start would be refused: plan again when they change.
    tracker.on('change', () => {
      const running = this.tracker
        .running()
        .map((job) => job.id)
        .join(' ');
      if (running === this.runningJobs) return;
      this.runningJobs = running;
      this.planChanged();
    });
    jobsView.verdictsFor = (job) => this.jobVerdicts(job);
    this.jobsView = jobsView;

    // Ctrl+A on this screen chooses the photos the list shows, wherever the focus is, except
    // in a field or a dialog, where it selects text as everywhere.
    document.addEventListener('keydown', (event) => {
      if (container.hidden || event.defaultPrevented || event.altKey) return;
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'a') return;
      if (event.target.closest?.('input, textarea, select, [contenteditable], dialog')) return;
      this.list.selectShown(!event.shiftKey);
      event.preventDefault();
    });

    on('volumeMounted', (path) => this.addVolume(path, { announced: true }));
    // Drops belong to the screen in view: 比对 takes dropped folders as its RAW and JPG folders.
    on('drop', (paths) => {
      if (!container.hidden) this.addFolders(paths);
    });
    const overlay = document.getElementById('drop-overlay');
    on('dragHover', () => {
      overlay.hidden = container.hidden;
    });
    on('dragClear', () => {
      overlay.hidden = true;
    });
    on('drop', () => {
      overlay.hidden = true;
    });
  }

  async load() {
    await this.destination.load().catch((error) => this.notice.error(error.message));
    try {
      const volumes = await this.call('volumes');
      for (const path of volumes) await this.addVolume(path, { announced: false });
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  // A card announced by the native side is a card; a volume found at start is one only
  // when it holds DCIM (an external disk is listed, never scanned on its own).
  async addVolume(path, { announced }) {
    const known = this.sources.find(path);
    if (known) {
      // The same card inserted again may hold new photos.
      if (announced && known.kind === 'card' && this.preferences.get('cardAutoScan') !== false)
        this.sources.scan(known.id);
      return;
    }
    let isCard = announced;
    if (!announced) {
      try {
        isCard = (await this.call('folder-entries', { path })).includes('DCIM');
      } catch {
        isCard = false;
      }
    }
    const source = this.sources.add(path, isCard ? 'card' : 'disk');
    if (announced) this.notice.show(`发现存储卡：${source.label}`);
    if (isCard && this.preferences.get('cardAutoScan') !== false) this.sources.scan(source.id);
  }

  addFolders(paths) {
    for (const path of paths) {
      const source = this.sources.add(path, 'folder');
      if (!source.photos && !source.scan) this.sources.scan(source.id);
    }
  }

  async pickFolders() {
    try {
      const paths = await this.call('pick', { directories: true, multiple: true, title: '选择要导入的文件夹' });
      this.addFolders(paths);
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  sourceChanged(source) {
    if (source && source.photos && source.lastShownScan !== source.scannedAt) {
      // A finished scan: its photos start selected, and the list shows them.
      source.lastShownScan = source.scannedAt;
      this.selection.addAll(source.photos, (photo) => photo.path);
      this.showSource(this.sources.scanned().length > 1 ? 'all' : source.id);
    } else if (source && source.leftBehind !== undefined) {
      this.jobsView.refreshVerdicts();
      if (this.touched.has(source.path)) this.ejectIfSafe([source.path]);
    }
    if (source === null) {
      // A source removed: with none left, neither its thumbnails nor the photos it left out
      // of the selection are worth their memory.
      if (this.sources.scanned().length === 0) {
        this.thumbnails.clear();
        this.selection.clear();
        this.heap?.soon();
      }
      if (this.current !== 'all' && !this.sources.byId(this.current)) this.showSource('all');
      else this.refreshList();
    }
    this.planChanged();
  }

  showSource(id) {
    this.current = id;
    this.sourcesView.setCurrent(id);
    this.refreshList();
  }

  refreshList() {
    const scanned = this.sources.scanned();
    if (this.current === 'all') {
      if (scanned.length === 1) this.list.show(scanned[0].photos, scanned[0].label, scanned[0].summary);
      else
        this.list.show(
          [].concat(...scanned.map((source) => source.photos)),
          scanned.length > 1 ? `全部来源（${scanned.length}）` : '照片',
          mergeSummaries(scanned.map((source) => source.summary)),
        );
    } else {
      const source = this.sources.byId(this.current);
      this.list.show(source?.photos || [], source?.label || '照片', source?.summary);
    }
  }

  // The selected photos out to a folder, unchanged or as sized JPGs (the export options).
  exportSelection() {
    const photos = this.selectedPhotos();
    if (photos.length === 0) this.notice.show('请先选择要导出的照片');
    else this.exportDialog.open(photos);
  }

  selectedPhotos() {
    const chosen = [];
    for (const source of this.sources.scanned())
      for (const photo of source.photos) if (this.selection.has(photo.path)) chosen.push(photo);
    return chosen;
  }

  // Coalesced: a burst of changes (a shift-range over 50,000 rows) plans once. A timer, not
  // an animation frame, so the plan also follows while the window is hidden.
  planChanged() {
    if (this.planTimer) return;
    this.planTimer = setTimeout(() => {
      this.planTimer = 0;
      this.replan();
    }, 0);
  }

  replan() {
    const photos = this.selectedPhotos();
    this.destination.photosChosen(photos);
    // A backup set, dropped or required anew changes what the cards' verdicts ask for.
    const rule = JSON.stringify(this.destination.backupRule());
    if (rule !== this.backupRule) {
      this.backupRule = rule;
      this.sourcesView.render();
      this.jobsView.refreshVerdicts();
    }
    const plan = this.planOf(photos, false);
    this.list.showChosenTotal(photos.length);
    this.destination.clearRefusal();
    this.destination.showPlan(plan, photos.length, {
      hidden: this.hiddenChosen(photos.length),
      blocked: this.startBlock(plan, photos),
    });
    this.plan = plan;
  }

  planOf(photos, withFiles) {
    return planImport({
      photos,
      ...this.destination.values(),
      verifySource: this.preferences.get('verifySource') === true,
      decodeCheck: this.preferences.get('decodeCheck') !== false,
      sidecars: this.preferences.get('importSidecars') === true,
      withFiles,
    });
  }

  // Why the native side would refuse to start this plan now, in words that say what to wait
  // for: a source that is gone, two jobs running, or a running job writing where this one
  // would write or read. Empty when a start may go ahead.
  startBlock(plan, photos) {
    if (!plan.request) return '';
    const roots = sourceRootsOf(photos);
    for (const root of roots) {
      const source = this.sources.find(root);
      if (source?.gone) return `“${source.label}”已拔出或无法读取（${source.gone}），不能导入它的照片`;
    }
    const running = this.tracker.running();
    if (running.length >= 2) return '已有两个复制任务在进行，请等待其中一个完成';
    for (const job of running) {
      const p = job.progress;
      const written = p.destinations?.length ? [...p.destinations] : [p.destination].filter(Boolean);
      if (p.backup?.destination) written.push(p.backup.destination);
      const targets = [plan.request.destination, plan.request.backupDestination].filter(Boolean);
      const clash = written.some(
        (folder) =>
          targets.some((target) => pathsOverlap(folder, target)) || roots.some((root) => pathsOverlap(folder, root)),
      );
      if (clash) return `“${job.title || '复制任务'}”正在写入这个文件夹，完成后才能开始`;
    }
    return '';
  }

  // Chosen photos the list does not show: they are imported too, and the start area says so.
  hiddenChosen(total) {
    return Math.max(0, total - this.selection.countIn(this.list.shown, (photo) => photo.path));
  }

  // Leaves out of the selection every photo the list does not show.
  keepShownOnly() {
    const shown = new Set(this.list.shown.map((photo) => photo.path));
    for (const source of this.sources.scanned())
      this.selection.removeAll(
        source.photos.filter((photo) => !shown.has(photo.path)),
        (photo) => photo.path,
      );
    this.list.selectionChanged();
  }

  async start() {
    if (this.starting) return;
    const photos = this.selectedPhotos();
    // Named by the native side's lists, the photos need no copy in the request: the plan of
    // the last change is the one to start, unless a change waits to be planned.
    const listed = this.sources.scanned().every((source) => source.list);
    const plan = listed && this.plan && !this.planTimer ? this.plan : this.planOf(photos, !listed);
    const blocked = this.startBlock(plan, photos);
    this.destination.showPlan(plan, photos.length, { hidden: this.hiddenChosen(photos.length), blocked });
    if (!plan.request || blocked) {
      const first = plan.problems[0];
      if (first) this.destination.showRefusal(first.field === 'photos' ? 'start' : first.field, first.message);
      return;
    }
    this.starting = true;
    this.destination.clearRefusal();
    const roots = [...new Set(photos.map(sourceRootOf))];
    const labels = roots.map((root) => this.sources.find(root)?.label || root);
    const { session, folderNames } = this.destination.values();
    try {
      const job = await this.tracker.start('start', this.startRequest(plan.request, session, folderNames), {
        files: plan.request.files || photos,
        // What a follow-up of this job (另存卡上原文件, 导入这些 XMP) plans with again.
        request: { ...plan.request, values: this.destination.values() },
        kind: 'import',
        title: `导入 ${labels.join('、')} → ${session || plan.request.destination} · ${formatCount(photos.length)} 张`,
        sources: roots,
        reveal: plan.folders.length ? plan.folders[0].path.replace(/\/[^/]*$/, '') : plan.request.destination,
        backupReveal: plan.backupFolders.length ? plan.backupFolders[0].path.replace(/\/[^/]*$/, '') : '',
      });
      this.notice.show(`已开始导入 ${formatCount(photos.length)} 张`);
      this.lastJob = job;
      this.destination.refreshSessions();
      rememberRecentFolders(plan.recentFolders);
      this.destination.refreshRecent();
    } catch (error) {
      this.destination.showRefusal(refusalField(error.message), error.message);
    } finally {
      this.starting = false;
    }
  }

  // "start" names the chosen photos by the native side's lists of the scans and ranges of
  // their rows, and the places by the plan's layout, so 20,000 photos never cross the door.
  // A source without a list (none kept for it) sends the plan's photos as they are.
  startRequest(request, session, folderNames) {
    const selection = [];
    for (const source of this.sources.scanned()) {
      if (!source.list) return request; // planned with its files
      const ranges = [];
      let from = -1;
      source.photos.forEach((photo, i) => {
        const chosen = this.selection.has(photo.path);
        if (chosen && from < 0) from = i;
        if (!chosen && from >= 0) {
          ranges.push([from, i]);
          from = -1;
        }
      });
      if (from >= 0) ranges.push([from, source.photos.length]);
      if (ranges.length) selection.push({ list: source.list, ranges });
    }
    const { files, ...rest } = request;
    return { ...rest, selection, layout: { session: session.trim(), folderNames } };
  }

  jobEnded(job) {
    if (job.kind !== 'import' || !job.outcome) return;
    const request = job.request || {};
    const sidecars = new Map(); // photo path → its sidecars on the card
    for (const source of this.sources.scanned())
      for (const file of source.leftBehind || [])
        if (file.kind === 'sidecar') sidecars.set(file.photo, [...(sidecars.get(file.photo) || []), file.path]);
    const sidecarsOf = (path) => sidecars.get(path) || [];
    const outcome = request.sidecars ? jobOutcome(job.files, job.progress, { sidecarsOf }) : job.outcome;
    this.ledger.record(outcome, {
      // The folder the photographer chose (the session folder holding the RAW and JPG ones).
      place: () => job.reveal || job.progress.destination,
      // The verdict names the backup's folder beside the main one.
      backupPlace: () => job.backupReveal || job.outcome.backup?.folder || '',
      at: Date.now(),
      roots: job.sources,
    });
    // A card that went away shows as such at once; putting it back lets it be scanned again.
    if (outcome.gone) this.sources.markGone(outcome.gone, '存储卡已移除');
    // What is safely imported leaves the selection, so the next card starts clean.
    this.selection.removeAll(outcome.verified);
    this.list.importsChanged();
    this.list.selectionChanged();
    for (const root of job.sources) this.touched.add(root);
    this.sourcesView.render();
    this.jobsView.refreshVerdicts();
    this.ejectIfSafe(job.sources);
  }

  // With 导入完成后弹出存储卡 on, a card that took part in an import is ejected, once, as soon as
  // its verdict says it may be formatted; the page then says it may be pulled, or why not.
  async ejectIfSafe(roots) {
    if (this.preferences.get('ejectCard') !== true) return;
    for (const root of roots) {
      const source = this.sources.find(root);
      if (!source || source.kind !== 'card' || source.ejecting || source.ejected || source.ejectError) continue;
      if (!this.verdictFor(source)?.ok) continue;
      source.ejecting = true;
      try {
        await this.call('eject-card', { path: source.path });
        source.ejected = true;
        this.notice.show(`“${source.label}”已弹出，可以拔出存储卡了`);
      } catch (error) {
        source.ejectError = error.message;
        this.notice.error(`“${source.label}”未能弹出：${error.message}`);
      } finally {
        source.ejecting = false;
        this.sourcesView.render();
        this.jobsView.refreshVerdicts();
      }
    }
  }

  verdictOf(source) {
    return cardVerdict(source.photos, this.ledger, {
      leftBehind: source.leftBehind || [],
      root: source.path,
      backup: this.destination.backupRule(),
    });
  }

  // The verdict's words once the card was ejected, or could not be.
  withEjection(source, text) {
    if (source.ejected)
      return {
        ...text,
        detail: `${text.detail}；已弹出，可以拔出存储卡`,
        summary: `${text.summary} · 已弹出，可以拔出`,
      };
    if (source.ejectError)
      return {
        ...text,
        detail: `${text.detail}；未能弹出：${source.ejectError}`,
        summary: `${text.summary} · 未能弹出`,
      };
    return text;
  }

  // The photographer has looked at the photos that did not decode whole: whether to format
  // the card is theirs to decide now.
  acknowledgeDamaged(paths) {
    this.ledger.acknowledge(paths);
    this.verdictsChanged();
  }

  verdictsChanged() {
    this.sourcesView.render();
    this.jobsView.refreshVerdicts();
    this.ejectIfSafe([...this.touched]);
  }

  // One more import of some of a card's photos, where its latest import put them: the card's
  // own bytes beside copies that differ (exactCopies), or the sidecars left behind.
  async followUp(source, paths, flags, what) {
    const last = [...this.tracker.jobs.values()]
      .reverse()
      .find((job) => job.kind === 'import' && job.request?.values && job.sources.includes(source.path));
    // Planned again with the photos of the last job's cards and its folders, so each photo has
    // the path it had (an ended job keeps no copy of its photos).
    const photos = last ? last.sources.flatMap((root) => this.sources.find(root)?.photos || []) : [];
    const plan = last
      ? planImport({
          photos,
          ...last.request.values,
          verifySource: last.request.verifySource,
          decodeCheck: last.request.decodeCheck,
          withFiles: true,
        })
      : null;
    const wanted = new Set(paths);
    const files = plan?.request ? plan.request.files.filter((file) => wanted.has(file.path)) : [];
    if (!files.length) {
      this.notice.error('请先导入这张卡，再补做这一步');
      return;
    }
    const request = { ...plan.request, files, ...flags };
    try {
      await this.tracker.start('start', request, {
        files,
        request: { ...request, values: last.request.values },
        kind: 'import',
        title: `${what} · ${source.label} · ${formatCount(files.length)} 张`,
        sources: [source.path],
        reveal: last.reveal,
        backupReveal: last.backupReveal,
      });
      this.notice.show(`已开始：${what}`);
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  // What the photographer can do in one step about what holds the card back.
  verdictActions(source, verdict) {
    const actions = [];
    if (verdict.damaged.length)
      actions.push({ text: '我已查看这些照片', run: () => this.acknowledgeDamaged(verdict.damagedPaths) });
    if (verdict.imageOnly.length)
      actions.push({
        text: '另存卡上原文件',
        run: () => this.followUp(source, verdict.imageOnlyPaths, { exactCopies: true }, '另存卡上原文件'),
      });
    if (verdict.sidecars.length) {
      const photos = new Set(
        (source.leftBehind || []).filter((file) => verdict.sidecarPaths.includes(file.path)).map((file) => file.photo),
      );
      actions.push({
        text: '导入这些 XMP',
        run: () => this.followUp(source, [...photos], { sidecars: true }, '导入 XMP 附属文件'),
      });
    }
    if (verdict.others.length || verdict.sidecars.length)
      actions.push({
        text: '这些文件不用导入',
        run: () => {
          this.ledger.leave([...verdict.otherPaths, ...verdict.sidecarPaths]);
          this.verdictsChanged();
        },
      });
    return actions;
  }

  // A card's verdict waits for the walk that looks for videos and the like on it.
  pendingVerdict(source) {
    return source.kind === 'card' && source.leftBehind === null
      ? { ok: false, headline: '正在核对', detail: '正在检查存储卡上是否还有视频等其他文件…' }
      : null;
  }

  // A card's verdict shows from its scan on; another source's once an import of it ended.
  verdictFor(source) {
    if (!source.photos || (source.kind !== 'card' && !this.touched.has(source.path))) return null;
    const pending = this.pendingVerdict(source);
    if (pending) return { ...pending, summary: pending.detail, places: [] };
    const verdict = this.verdictOf(source);
    return {
      ok: verdict.ok,
      ...this.withEjection(source, verdictText(verdict)),
      places: this.ledger.placesOf(source.path),
      actions: this.verdictActions(source, verdict),
    };
  }

  jobVerdicts(job) {
    if (job.kind !== 'import') return [];
    const verdicts = [];
    for (const root of job.sources) {
      const source = this.sources.find(root);
      if (!source?.photos) continue;
      const pending = this.pendingVerdict(source);
      if (pending) {
        verdicts.push({ label: source.label, ...pending });
        continue;
      }
      const verdict = this.verdictOf(source);
      verdicts.push({
        label: source.label,
        ok: verdict.ok,
        ...this.withEjection(source, verdictText(verdict)),
        actions: this.verdictActions(source, verdict),
      });
    }
    return verdicts;
  }
}
