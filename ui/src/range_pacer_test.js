import test from 'node:test';
import assert from 'node:assert/strict';
import { RangePacer } from './range_pacer.js';

// A clock moved by hand, with the timers the pacer is given.
function clock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    setTimer: (fn, ms) => (timers.set(next, { at: now + ms, fn }), next++),
    clearTimer: (id) => timers.delete(id),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
}

test('a moving scroll hands over its latest range every interval, and once more when it stops', () => {
  const time = clock();
  const emitted = [];
  const pacer = new RangePacer((range) => emitted.push({ ...range }), { interval: 100, ...time });
  // A slow scroll: one row per frame for 30 frames of 16 ms (480 ms), never pausing.
  for (let frame = 0; frame < 30; frame += 1) {
    pacer.moved({ first: frame, last: frame + 20 });
    time.advance(16);
  }
  assert.ok(emitted.length >= 4, `rows arrive while the scroll moves (${emitted.length} hand-overs)`);
  // Each hand-over is at most one interval behind: the rows it names were in view then.
  for (const range of emitted) assert.ok(range.first >= 0 && range.last === range.first + 20);
  assert.ok(emitted.at(-1).first >= 22, 'the newest range, not a stale one');
  time.advance(100);
  assert.deepEqual(emitted.at(-1), { first: 29, last: 49 }, 'the range where the scroll stopped');
  const count = emitted.length;
  time.advance(1000);
  assert.equal(count, emitted.length, 'nothing more once still');
});

test('a fast scroll hands over only the ranges in view at each interval, not every row passed', () => {
  const time = clock();
  const emitted = [];
  const pacer = new RangePacer((range) => emitted.push(range), { interval: 100, ...time });
  // 20,000 rows flung past in a second: 60 frames of 330 rows each.
  for (let frame = 0; frame < 60; frame += 1) {
    pacer.moved({ first: frame * 330, last: frame * 330 + 20 });
    time.advance(16);
  }
  time.advance(100);
  const rows = emitted.reduce((sum, r) => sum + r.last - r.first + 1, 0);
  assert.ok(emitted.length <= 11 && rows <= 11 * 21, `${emitted.length} hand-overs of ${rows} rows`);
  pacer.moved({ first: 0, last: 20 });
  pacer.stop();
  time.advance(500);
  assert.notDeepEqual(emitted.at(-1), { first: 0, last: 20 }, 'a stopped pacer hands nothing over');
});
