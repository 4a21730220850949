// Which photos are chosen, by key (their path), with the shift-range of file managers. Pure.

export class Selection {
  constructor() {
    this.keys = new Set();
    this.anchor = -1; // index in the shown list of the last plain click
    this.version = 0; // changes whenever the selection does, for cheap redraw checks
  }

  has(key) {
    return this.keys.has(key);
  }

  get size() {
    return this.keys.size;
  }

  toggle(key, index) {
    if (this.keys.has(key)) this.keys.delete(key);
    else this.keys.add(key);
    this.anchor = index;
    this.version += 1;
  }

  // Shift-click: the items from the anchor to index take the state of the anchor's item
  // (selected when there is no anchor).
  extend(keys, index) {
    if (this.anchor < 0 || this.anchor >= keys.length) {
      this.toggle(keys[index], index);
      return;
    }
    const on = this.keys.has(keys[this.anchor]);
    const [from, to] = this.anchor <= index ? [this.anchor, index] : [index, this.anchor];
    for (let i = from; i <= to; i += 1) {
      if (on) this.keys.add(keys[i]);
      else this.keys.delete(keys[i]);
    }
    this.version += 1;
  }

  addAll(keys) {
    for (const key of keys) this.keys.add(key);
    this.version += 1;
  }

  removeAll(keys) {
    for (const key of keys) this.keys.delete(key);
    this.anchor = -1;
    this.version += 1;
  }

  // Keeps only keys still present (after a rescan dropped photos).
  retain(present) {
    for (const key of [...this.keys]) if (!present.has(key)) this.keys.delete(key);
    this.version += 1;
  }

  countIn(keys) {
    let n = 0;
    for (const key of keys) if (this.keys.has(key)) n += 1;
    return n;
  }
}
