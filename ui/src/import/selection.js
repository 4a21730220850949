// Which photos are chosen, by key (their path), with the shift-range of file managers. Pure.
// Every photo starts chosen when its scan lands, so the selection keeps the keys left out:
// a scan of 50,000 photos then costs nothing here, and neither does counting them.

const same = (item) => item;

export class Selection {
  constructor() {
    this.excluded = new Set();
    this.anchor = -1; // index in the shown list of the last plain click
    this.version = 0; // changes whenever the selection does, for cheap redraw checks
  }

  has(key) {
    return this.excluded.size === 0 || !this.excluded.has(key);
  }

  set(key, on) {
    if (on) this.excluded.delete(key);
    else this.excluded.add(key);
  }

  toggle(key, index) {
    this.set(key, !this.has(key));
    this.anchor = index;
    this.version += 1;
  }

  // Shift-click: the items from the anchor to index take the state of the anchor's item
  // (chosen when there is no anchor).
  extend(items, index, keyOf = same) {
    if (this.anchor < 0 || this.anchor >= items.length) {
      this.toggle(keyOf(items[index]), index);
      return;
    }
    const on = this.has(keyOf(items[this.anchor]));
    const [from, to] = this.anchor <= index ? [this.anchor, index] : [index, this.anchor];
    for (let i = from; i <= to; i += 1) this.set(keyOf(items[i]), on);
    this.version += 1;
  }

  addAll(items, keyOf = same) {
    for (const item of items) {
      if (this.excluded.size === 0) break;
      this.excluded.delete(keyOf(item));
    }
    this.version += 1;
  }

  removeAll(items, keyOf = same) {
    for (const item of items) this.excluded.add(keyOf(item));
    this.anchor = -1;
    this.version += 1;
  }

  // Nothing left out any more (the sources it named are gone).
  clear() {
    this.excluded.clear();
    this.anchor = -1;
    this.version += 1;
  }

  countIn(items, keyOf = same) {
    if (this.excluded.size === 0) return items.length;
    let n = 0;
    for (const item of items) if (!this.excluded.has(keyOf(item))) n += 1;
    return n;
  }
}
