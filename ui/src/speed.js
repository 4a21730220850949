// Speed and time remaining of a job, from its progress over a sliding window. Pure.
//
// The speed is the work done over the last `window` seconds divided by the time it took, so
// one fast skip or one slow file moves it a little, not wildly; until `minSpan` seconds of
// samples exist it answers null, and the page says it is still estimating.

export class SpeedMeter {
  constructor({ window = 12, minSpan = 2 } = {}) {
    this.window = window;
    this.minSpan = minSpan;
    this.samples = [];
  }

  // time in seconds; done is cumulative work (bytes or photos) and never goes back.
  add(time, done) {
    const last = this.samples[this.samples.length - 1];
    if (last && time <= last.time) {
      last.done = Math.max(last.done, done);
      return;
    }
    this.samples.push({ time, done: last ? Math.max(last.done, done) : done });
    // Keep one sample older than the window, so the span covers the whole window.
    while (this.samples.length > 2 && this.samples[1].time <= time - this.window) this.samples.shift();
  }

  // Work per second over the window, or null while the window is too short.
  speed() {
    if (this.samples.length < 2) return null;
    const first = this.samples[0];
    const last = this.samples[this.samples.length - 1];
    const span = last.time - first.time;
    if (span < this.minSpan) return null;
    return (last.done - first.done) / span;
  }

  // Seconds until `total` is reached, or null when unknown (no speed, or nothing moving).
  remaining(total) {
    const speed = this.speed();
    const last = this.samples[this.samples.length - 1];
    if (speed === null || !last) return null;
    const left = Math.max(0, total - last.done);
    if (left === 0) return 0;
    if (speed <= 0) return null;
    return left / speed;
  }
}

// Photo bytes a job has got through: the photos finished, plus the current photo's share.
// A copied photo is read twice (copy, then the verification of the copy), so each pass is
// half of its bytes. `sizes` are the bytes of the job's photos in job order.
export function bytesDone(progress, sizes, prefix = prefixSums(sizes)) {
  const done = Math.min(progress.done, sizes.length);
  let total = prefix[done];
  if (progress.running && done < sizes.length && progress.phaseTotal > 0) {
    const share = Math.min(1, Math.max(0, progress.phaseBytes / progress.phaseTotal));
    const size = sizes[done];
    if (progress.phase === '复制') total += size * 0.5 * share;
    else if (progress.phase === '校验目标文件') total += size * (0.5 + 0.5 * share);
  }
  return total;
}

export function prefixSums(sizes) {
  const prefix = new Array(sizes.length + 1);
  prefix[0] = 0;
  for (let i = 0; i < sizes.length; i += 1) prefix[i + 1] = prefix[i] + (sizes[i] || 0);
  return prefix;
}
