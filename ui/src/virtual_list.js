// A list that draws only the rows in view, so 50,000 photos scroll like 50. Rows have one
// fixed height; a small pool of row elements is moved and refilled as the list scrolls.
// The owner supplies createRow() and fillRow(row, item, index); the list tells it which
// range is in view (for lazy work such as thumbnails) while it scrolls, paced by RangePacer.

import { el } from './dom.js';
import { RangePacer } from './range_pacer.js';

export class VirtualList {
  constructor({ rowHeight, createRow, fillRow, onRangeInView, overscan = 6, label = '' }) {
    this.rowHeight = rowHeight;
    this.createRow = createRow;
    this.fillRow = fillRow;
    this.pacer = new RangePacer((range) => onRangeInView?.(range));
    this.overscan = overscan;
    this.items = [];
    this.pool = [];
    this.first = 0;
    this.last = -1;
    this.frame = 0;
    this.spacer = el('div', { className: 'vlist-spacer' });
    this.element = el(
      'div',
      { className: 'vlist', tabIndex: 0, role: 'listbox', 'aria-label': label, 'aria-multiselectable': 'true' },
      this.spacer,
    );
    this.element.addEventListener('scroll', () => this.schedule(), { passive: true });
    this.resizeObserver = new ResizeObserver(() => this.schedule());
    this.resizeObserver.observe(this.element);
  }

  setItems(items, { keepScroll = false } = {}) {
    this.items = items;
    this.spacer.style.height = `${items.length * this.rowHeight}px`;
    if (!keepScroll) this.element.scrollTop = 0;
    this.render(true);
  }

  // Redraws the rows in view (selection or thumbnails changed).
  refresh() {
    this.render(true);
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render(false);
    });
  }

  visibleRange() {
    const top = this.element.scrollTop;
    const height = this.element.clientHeight || 600;
    const first = Math.max(0, Math.floor(top / this.rowHeight));
    const last = Math.min(this.items.length - 1, Math.ceil((top + height) / this.rowHeight) - 1);
    return { first, last };
  }

  render(force) {
    const { first: seenFirst, last: seenLast } = this.visibleRange();
    const first = Math.max(0, seenFirst - this.overscan);
    const last = Math.min(this.items.length - 1, seenLast + this.overscan);
    const needed = Math.max(0, last - first + 1);
    while (this.pool.length < needed) {
      const row = this.createRow();
      row.classList.add('vlist-row');
      row.style.height = `${this.rowHeight}px`;
      row.dataset.index = '-1';
      this.pool.push(row);
      this.element.append(row);
    }
    // Each index keeps the pool slot index % size, so a scroll refills only new rows.
    const size = this.pool.length;
    for (let slot = 0; slot < size; slot += 1) {
      const row = this.pool[slot];
      let index = first + ((slot - (first % size) + size) % size);
      if (index > last) index = -1;
      if (index < 0) {
        if (row.dataset.index !== '-1') {
          row.hidden = true;
          row.dataset.index = '-1';
        }
        continue;
      }
      if (force || row.dataset.index !== String(index)) {
        row.hidden = false;
        row.dataset.index = String(index);
        row.style.transform = `translateY(${index * this.rowHeight}px)`;
        this.fillRow(row, this.items[index], index);
      }
    }
    this.first = first;
    this.last = last;
    this.pacer.moved({ first: seenFirst, last: seenLast });
  }

  rowFor(index) {
    return this.pool.find((row) => row.dataset.index === String(index)) || null;
  }

  scrollToIndex(index) {
    const top = index * this.rowHeight;
    const bottom = top + this.rowHeight;
    const view = this.element;
    if (top < view.scrollTop) view.scrollTop = top;
    else if (bottom > view.scrollTop + view.clientHeight) view.scrollTop = bottom - view.clientHeight;
    this.render(false);
  }

  pageRows() {
    return Math.max(1, Math.floor((this.element.clientHeight || this.rowHeight) / this.rowHeight) - 1);
  }
}
