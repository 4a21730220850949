// After a big card is let go its rows, pages and plans are garbage, but the script engine only
// collects its old objects once enough is allocated, and an idle page allocates nothing: the
// page process then keeps 100–150 MB it no longer uses. When a card's lists close, and no job
// runs, the page allocates short-lived arrays a few MB at a time, one batch per timer turn,
// until a full collection has come: a weak reference to an object made long before (so old
// by then) is cleared only by one. No DOM.

export class HeapRelease {
  // busy(): whether work runs that should not share the page with this (a job).
  constructor({
    busy = () => false,
    delayMs = 2000,
    pauseMs = 20,
    batchElements = 500_000,
    maxBatches = 120,
    setTimer = (fn, ms) => setTimeout(fn, ms),
    clearTimer = (id) => clearTimeout(id),
    allocate = (elements) => new Array(elements).fill(0).length,
  } = {}) {
    Object.assign(this, { busy, delayMs, pauseMs, batchElements, maxBatches, setTimer, clearTimer, allocate });
    this.timer = null;
    this.renew();
  }

  // A card's lists were let go: a release starts once the page has been quiet for a moment
  // (another removal in that moment starts the wait again).
  soon() {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.batches = 0;
    this.timer = this.setTimer(() => this.step(), this.delayMs);
  }

  // A new witness; kept strongly until a release starts, so it has grown old by then.
  renew() {
    this.witness = { madeAt: Date.now() };
    this.watch = new WeakRef(this.witness);
  }

  step() {
    this.timer = null;
    if (this.busy()) {
      this.timer = this.setTimer(() => this.step(), this.delayMs);
      return;
    }
    this.witness = null;
    if (this.watch.deref() === undefined || this.batches >= this.maxBatches) {
      this.renew();
      return;
    }
    this.allocate(this.batchElements);
    this.batches += 1;
    this.timer = this.setTimer(() => this.step(), this.pauseMs);
  }
}
