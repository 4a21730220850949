// Thumbnails for the rows in view, asked of the native side ("compare-thumbnail") two at a
// time (each one is a native background thread), newest wish first, and kept in a cache
// bounded by the size of its data URLs. One loader per list; no DOM.

export class ThumbnailLoader {
  constructor(call, { concurrency = 2, maxChars = 48_000_000 } = {}) {
    this.call = call;
    this.concurrency = concurrency;
    this.maxChars = maxChars;
    this.cache = new Map(); // path → data URL, oldest first
    this.chars = 0;
    this.failed = new Map(); // path → the native refusal
    this.queue = [];
    this.active = new Set();
    this.generation = 0;
    this.listeners = new Set();
  }

  // The data URL of a loaded thumbnail, else undefined.
  get(path) {
    const url = this.cache.get(path);
    if (url !== undefined) {
      this.cache.delete(path);
      this.cache.set(path, url);
    }
    return url;
  }

  // Why a thumbnail could not be made, else undefined.
  error(path) {
    return this.failed.get(path);
  }

  // `handler(path)` after each thumbnail is loaded or refused. Answers an unsubscribe.
  onLoaded(handler) {
    this.listeners.add(handler);
    return () => this.listeners.delete(handler);
  }

  // Replaces the wish list: only what is in view now is worth loading.
  want(paths) {
    this.queue = paths.filter((path) => !this.cache.has(path) && !this.failed.has(path) && !this.active.has(path));
    this.pump();
  }

  // A new list: what was loaded or wished is forgotten, and loads in flight are dropped.
  clear() {
    this.cache.clear();
    this.chars = 0;
    this.failed.clear();
    this.queue = [];
    this.active.clear();
    this.generation += 1;
  }

  pump() {
    while (this.active.size < this.concurrency && this.queue.length) {
      const path = this.queue.shift();
      const generation = this.generation;
      this.active.add(path);
      this.call('compare-thumbnail', { path })
        .then(
          (url) => generation === this.generation && this.store(path, String(url)),
          (error) => generation === this.generation && this.failed.set(path, error?.message ?? String(error)),
        )
        .finally(() => {
          if (generation !== this.generation) return;
          this.active.delete(path);
          for (const handler of this.listeners) handler(path);
          this.pump();
        });
    }
  }

  store(path, url) {
    this.cache.set(path, url);
    this.chars += url.length;
    while (this.chars > this.maxChars && this.cache.size > 1) {
      const [oldest, oldUrl] = this.cache.entries().next().value;
      this.cache.delete(oldest);
      this.chars -= oldUrl.length;
    }
  }
}
