// The import's sources: cards that appeared, folders picked or dropped, and their scans.
// The native side scans one thing at a time, so scans wait in a queue. No DOM.

import { lastComponent } from '../paths.js';
import { initialScanState, nextScanState } from '../scan_progress.js';
import { summarize } from './filters.js';

// How often the sources' folders are looked at, to notice a card that was pulled.
const presenceInterval = 3000;

export class Sources {
  // scans: the page's ScanRunner.
  constructor(call, scans) {
    this.call = call;
    this.scans = scans;
    this.list = [];
    this.queue = [];
    this.scanning = null;
    this.listeners = new Set();
    this.nextId = 1;
  }

  onChange(handler) {
    this.listeners.add(handler);
  }

  emit(source = null) {
    for (const handler of this.listeners) handler(source);
  }

  find(path) {
    return this.list.find((source) => source.path === path) || null;
  }

  byId(id) {
    return this.list.find((source) => source.id === id) || null;
  }

  // kind: "card", "disk" (a mounted volume without DCIM) or "folder". Answers the source,
  // the existing one when the path is already listed.
  add(path, kind) {
    const existing = this.find(path);
    if (existing) return existing;
    const source = {
      id: this.nextId++,
      path,
      kind,
      label: lastComponent(path),
      photos: null,
      summary: null,
      scan: null, // {state, queued} while waiting or running
      error: '',
      gone: '', // why the source's folder cannot be read now (a card pulled), else empty
      scannedAt: 0,
    };
    this.list.push(source);
    this.emit(source);
    this.presenceTimer ||= setInterval(() => this.checkPresence(), presenceInterval);
    return source;
  }

  remove(id) {
    const source = this.byId(id);
    if (!source) return;
    if (this.scanning === source) return; // cancel first
    this.queue = this.queue.filter((queued) => queued !== source);
    this.list = this.list.filter((other) => other !== source);
    this.closeList(source);
    source.photos = null;
    source.summary = null;
    this.emit(null);
  }

  scan(id) {
    const source = this.byId(id);
    if (!source || source.scan) return;
    source.scan = { state: initialScanState(), queued: true };
    source.error = '';
    this.queue.push(source);
    this.emit(source);
    this.next();
  }

  async cancel(id) {
    const source = this.byId(id);
    if (!source || !source.scan) return;
    if (this.scanning === source) {
      source.scan.cancelling = true;
      this.emit(source);
      await this.scans.cancel();
      return;
    }
    this.queue = this.queue.filter((queued) => queued !== source);
    source.scan = null;
    this.emit(source);
  }

  async next() {
    if (this.scanning || this.queue.length === 0) return;
    const source = this.queue.shift();
    this.scanning = source;
    source.scan.queued = false;
    this.emit(source);
    try {
      const started = performance.now();
      const { photos, list } = await this.scans.rows(
        'scan',
        { paths: [source.path], metadata: true, tags: true },
        (status) => {
          if (!source.scan) return;
          source.scan.state = nextScanState(source.scan.state, status);
          this.emit(source);
        },
        { keep: true },
      );
      source.scanMillis = performance.now() - started;
      this.scanning = null;
      this.accept(source, photos, list);
    } catch (error) {
      source.scan = null;
      source.error = error.message;
      this.scanning = null;
      this.emit(source);
    }
    this.next();
  }

  // A scanned source whose folder cannot be listed any more (a card pulled, a disk gone) is
  // gone: its photos stay listed for the verdict, but cannot be imported. A card whose folder
  // lists nothing is gone too: the mount folder of a pulled card may stay behind, empty.
  async checkPresence() {
    if (this.checking) return;
    this.checking = true;
    try {
      for (const source of this.list) {
        if (!source.photos || source.scan) continue;
        let gone = '';
        try {
          const names = await this.call('folder-entries', { path: source.path });
          if (names.length === 0 && source.photos.length > 0) gone = '文件夹已经空了';
        } catch (error) {
          gone = error.message;
        }
        if (source.gone !== gone && this.list.includes(source)) {
          source.gone = gone;
          this.emit(source);
        }
      }
    } finally {
      this.checking = false;
    }
  }

  // A scan's reply: the source's photos from now on. `list` is the native side's handle of
  // the same rows, in the same order ("start" names a selection by it); the previous scan's
  // list is let go.
  accept(source, photos, list = null) {
    this.closeList(source);
    source.gone = '';
    source.photos = photos;
    source.list = list;
    source.summary = summarize(photos);
    source.scannedAt = Date.now();
    source.error = '';
    source.scan = null;
    source.leftBehind = null; // unknown until the card's folders are walked
    this.emit(source);
    if (source.kind === 'card') {
      // Everything else on the card (sidecars, videos, sound, any other file) for the verdict;
      // a card that cannot be walked cannot be called safe to format.
      const scannedAt = source.scannedAt;
      this.call('left-behind', { path: source.path })
        .catch(() => [{ path: source.path, kind: 'unreadable' }])
        .then((files) => {
          if (source.scannedAt !== scannedAt) return;
          source.leftBehind = files;
          this.emit(source);
        });
    }
  }

  // A source its job found gone (a card pulled): shown so at once, not after the next look.
  markGone(path, why) {
    const source = this.find(path);
    if (!source || source.gone) return;
    source.gone = why;
    this.emit(source);
  }

  closeList(source) {
    if (source.list) this.call('list-close', { list: source.list }).catch(() => {});
    source.list = null;
  }

  scanned() {
    return this.list.filter((source) => source.photos);
  }
}
