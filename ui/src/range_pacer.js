// When a scrolling list hands its rows in view to lazy work (thumbnails): at most once per
// `interval` while the scroll moves, always with the latest range, and once more after it
// stops. Waiting for a pause instead left a slow scroll without thumbnails until it ended;
// handing over every frame's range would ask for rows a fast scroll has already passed.
// No DOM: the timer functions are given.

export class RangePacer {
  // The page's timers are wrapped: called as a method of this object, they throw.
  constructor(
    emit,
    { interval = 100, setTimer = (fn, ms) => setTimeout(fn, ms), clearTimer = (id) => clearTimeout(id) } = {},
  ) {
    this.emit = emit;
    this.interval = interval;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.latest = null;
    this.timer = 0;
  }

  // The range in view changed (or was redrawn); the wait already running is not restarted.
  moved(range) {
    this.latest = range;
    if (this.timer) return;
    this.timer = this.setTimer(() => {
      this.timer = 0;
      this.emit(this.latest);
    }, this.interval);
  }

  stop() {
    if (this.timer) this.clearTimer(this.timer);
    this.timer = 0;
  }
}
