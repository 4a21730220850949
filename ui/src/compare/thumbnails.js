// Thumbnails from "compare-thumbnail", asked for only for the rows in view, two at a time
// (each one is a native background thread), and kept while the report is shown.

import { clear, el } from '../dom.js';

const parallel = 2;
const kept = 2000;

export class ThumbnailLoader {
  constructor(call, onLoaded) {
    this.call = call;
    this.onLoaded = onLoaded;
    this.cache = new Map(); // path → { url } or { error }
    this.queue = [];
    this.active = 0;
    this.generation = 0;
  }

  clear() {
    this.cache.clear();
    this.queue = [];
    this.generation += 1;
  }

  // The paths now in view; earlier wishes that scrolled away are dropped.
  want(paths) {
    this.queue = paths.filter((path) => !this.cache.has(path));
    this.pump();
  }

  pump() {
    while (this.active < parallel && this.queue.length > 0) {
      const path = this.queue.shift();
      if (this.cache.has(path)) continue;
      this.active += 1;
      const generation = this.generation;
      this.call('compare-thumbnail', { path })
        .then((url) => ({ url }), (error) => ({ error: error.message }))
        .then((result) => {
          this.active -= 1;
          if (generation === this.generation) {
            if (this.cache.size >= kept) this.cache.delete(this.cache.keys().next().value);
            this.cache.set(path, result);
            this.onLoaded();
          }
          this.pump();
        });
    }
  }

  // Shows the thumbnail of `path` in `box`, or a quiet placeholder.
  fill(box, path, kind) {
    const entry = this.cache.get(path);
    if (box.dataset.path === path && box.dataset.state === (entry ? (entry.url ? 'image' : 'none') : 'wait')) return;
    box.dataset.path = path;
    clear(box);
    if (entry?.url) {
      box.dataset.state = 'image';
      box.append(el('img', { src: entry.url, alt: '' }));
    } else {
      box.dataset.state = entry ? 'none' : 'wait';
      box.append(el('span', { className: 'thumb-kind', text: kind, title: entry?.error ?? '' }));
    }
  }
}
