// 找片's state and its talk with the native side: the library in use (read with capture data,
// so two bodies can be told apart), the parsed number list, the matches and the user's
// choices, the export's place, and the export job. No DOM: the screen shows what this holds.

import { formatCount } from '../format.js';
import { joinPath, lastComponent } from '../paths.js';
import { filesToExport } from '../export/options.js';
import { indexPhotos, initialChoice, matchNumbers, photosToExport, unchosen } from './matcher.js';
import { namesForHistory, parseNumberList } from './number_parser.js';
import { settleAll, settleOptions } from './bulk_choice.js';

export class FindModel {
  // scans: the page's ScanRunner; tracker: the JobTracker that follows the export.
  constructor({ call, scans, tracker, heap }) {
    this.call = call;
    this.heap = heap;
    this.scans = scans;
    this.tracker = tracker;
    this.library = null; // { path, name, photos, index, throughLink }
    this.parsed = parseNumberList('');
    this.match = null;
    this.choice = new Map();
    this.destination = '';
    this.busy = false; // a library is being linked or read
    this.exportJob = null;
  }

  // ---- libraries ----

  archives() {
    return this.call('archives');
  }

  async removeArchive(path) {
    await this.call('remove-archive', { path });
    if (this.library?.path === path) this.setLibrary(null);
  }

  pickLibrary() {
    return this.call('pick', { directories: true, multiple: false, title: '选择照片库文件夹' });
  }

  // Runs a scan-family command while no other runs here; answers its photos (read in
  // pages), or null when one was running already. A refusal is thrown with the native text.
  async scan(command, args, onStatus, read = (scans) => scans.rows(command, args, onStatus)) {
    if (this.busy) return null;
    this.busy = true;
    try {
      return await read(this.scans);
    } finally {
      this.busy = false;
    }
  }

  // Records the folder as a library (its scan followed by `onStatus`); its photos are read
  // afterwards, so the linking scan's list is let go unread. Answers its photo count.
  async link(path, onStatus) {
    const reply = await this.scan('link', { path }, onStatus, (scans) =>
      scans.run('link', { path, list: true }, onStatus),
    );
    if (!reply) return null;
    this.call('list-close', { list: reply.list }).catch(() => {});
    return { count: reply.count };
  }

  // Reads a library with capture data and uses it; its last export place becomes the
  // destination when none is chosen. Answers whether it was read.
  async useLibrary(path, onStatus) {
    const args = { metadata: true, tags: false };
    let photos = await this.scan('scan', { ...args, paths: [path] }, onStatus);
    if (!photos) return false;
    // A scan passes over a root that is a symbolic link. A library linked as one (a shortcut
    // to the shoot's folder) is read through its entries, each a root of its own, which
    // follows the link as the user meant.
    let throughLink = false;
    if (photos.length === 0) {
      const names = await this.call('folder-entries', { path }).catch(() => []);
      const entries = names.filter((name) => !name.startsWith('.')).map((name) => joinPath(path, name));
      const inside = entries.length ? await this.scan('scan', { ...args, paths: entries }, onStatus) : null;
      if (inside?.length) {
        photos = inside;
        throughLink = true;
      }
    }
    this.setLibrary({ path, name: lastComponent(path), photos, index: indexPhotos(photos), throughLink });
    const known = await this.call('export-locations').catch(() => ({}));
    if (!this.destination && known?.[path]) this.destination = known[path];
    return true;
  }

  setLibrary(library) {
    if (this.library && !library) this.heap?.soon();
    this.library = library;
    this.match = null;
  }

  cancelScan() {
    return this.scans.cancel();
  }

  // ---- the number list ----

  pickListFile() {
    return this.call('pick', { directories: false, files: true, multiple: false, title: '选择名单文件' });
  }

  readText(path) {
    return this.call('text', { path });
  }

  parse(text) {
    this.parsed = parseNumberList(text);
    return this.parsed;
  }

  history() {
    return this.call('number-history');
  }

  removeList(id) {
    return this.call('remove-number-list', { id });
  }

  // ---- matching ----

  canFind() {
    return Boolean(this.library) && this.parsed.numbers.length > 0 && !this.busy;
  }

  // Matches the list against the library; answers the history after the list was kept in
  // it, or null when the list cannot be kept. A refusal to keep it is thrown.
  async find() {
    if (!this.library || this.parsed.numbers.length === 0) return null;
    this.match = matchNumbers(this.parsed.numbers, this.library.index);
    this.choice = initialChoice(this.match);
    const names = namesForHistory(this.parsed);
    return names ? this.call('save-number-list', { names }) : null;
  }

  choose(numberKey, shotId, on) {
    const chosen = this.choice.get(numberKey);
    if (on) chosen.add(shotId);
    else chosen.delete(shotId);
    return chosen.size > 0;
  }

  // The folders and bodies that settle several numbers at once (bulk_choice.js).
  settleOptions() {
    return this.match ? settleOptions(this.match, this.library.path) : { folder: [], camera: [] };
  }

  // Every number to choose takes its shot in folder `key` (by "folder") or of body `key`
  // (by "camera"); answers { settled, left }.
  settleAll(by, key) {
    return settleAll(this.match, this.choice, by, key, this.library.path);
  }

  // ---- export ----

  pickDestination() {
    return this.call('pick', { directories: true, multiple: false, title: '选择导出位置' });
  }

  // What an export would do with these export options (ExportOptionsPanel's settings and
  // check()): {files, lacking, options, folderName}, or {error} with what is missing.
  plan(settings, checked) {
    if (!this.match) return { error: '先查找照片' };
    const waiting = unchosen(this.match, this.choice);
    if (waiting.length)
      return {
        error: `还有 ${waiting.length} 个编号没有选择：${waiting
          .slice(0, 10)
          .map((n) => n.text)
          .join('、')}`,
      };
    if (checked.error) return { error: checked.error };
    const { files, lacking } = photosToExport(this.match, this.choice, filesToExport(settings));
    if (files.length === 0) return { error: '没有可导出的照片' };
    if (!this.destination) return { error: '请选择导出位置', files, lacking };
    return { files, lacking, options: checked.options, folderName: checked.folderName };
  }

  // Starts the export of a plan; its place is remembered for the library.
  async export(plan) {
    const job = await this.tracker.start(
      'export',
      {
        files: plan.files,
        destination: this.destination,
        useSubfolder: true,
        folderName: plan.folderName,
        options: plan.options,
      },
      { kind: 'export', title: `导出挑片（${formatCount(plan.files.length)} 个文件）` },
    );
    this.exportJob = job.id;
    if (this.library)
      this.call('save-export-location', { root: this.destination, paths: [this.library.path] }).catch(() => {});
    return job;
  }

  // An ended job: answers whether it was this screen's export, telling the native side of a
  // finished one.
  async exportEnded(job) {
    if (job.id !== this.exportJob) return false;
    this.exportJob = null;
    if (!job.progress.cancelled) await this.call('find-completed', { id: job.id }).catch(() => {});
    return true;
  }
}
