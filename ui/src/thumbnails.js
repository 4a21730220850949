// Thumbnails for the rows in view, asked of the native side ("compare-thumbnail") a few at a
// time, newest wish first, and kept in a bounded cache. No DOM.

export class ThumbnailLoader {
  constructor(call, { concurrency = 2, maxChars = 48_000_000 } = {}) {
    this.call = call;
    this.concurrency = concurrency;
    this.maxChars = maxChars;
    this.cache = new Map(); // path → data URL, oldest first
    this.chars = 0;
    this.failed = new Set();
    this.queue = [];
    this.active = new Set();
    this.listeners = new Set();
  }

  get(path) {
    const url = this.cache.get(path);
    if (url !== undefined) {
      this.cache.delete(path);
      this.cache.set(path, url);
    }
    return url;
  }

  hasFailed(path) {
    return this.failed.has(path);
  }

  onLoaded(handler) {
    this.listeners.add(handler);
  }

  // Replaces the wish list: only what is in view now is worth loading.
  want(paths) {
    this.queue = paths.filter((path) => !this.cache.has(path) && !this.failed.has(path) && !this.active.has(path));
    this.pump();
  }

  pump() {
    while (this.active.size < this.concurrency && this.queue.length) {
      const path = this.queue.shift();
      this.active.add(path);
      this.call('compare-thumbnail', { path })
        .then((url) => this.store(path, String(url)))
        .catch(() => this.failed.add(path))
        .finally(() => {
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
