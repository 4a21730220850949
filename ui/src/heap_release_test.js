import test from 'node:test';
import assert from 'node:assert/strict';
import { HeapRelease } from './heap_release.js';

// Timers run by hand; `collect()` stands for a full collection clearing the witness.
function harness({ busy = () => false, maxBatches = 5 } = {}) {
  const timers = [];
  let allocated = 0;
  const release = new HeapRelease({
    busy,
    maxBatches,
    setTimer: (fn, ms) => timers.push({ fn, ms }) - 1,
    clearTimer: (id) => (timers[id] = null),
    allocate: () => (allocated += 1),
  });
  let watched = release.watch;
  return {
    release,
    allocated: () => allocated,
    // Runs the next pending timer; answers its delay, or null when none is left.
    next() {
      const index = timers.findIndex(Boolean);
      if (index < 0) return null;
      const { fn, ms } = timers[index];
      timers[index] = null;
      fn();
      return ms;
    },
    collect() {
      watched = { deref: () => undefined };
      release.watch = watched;
    },
  };
}

test('allocates batch after batch until a full collection clears the witness, then stops', () => {
  const h = harness();
  h.release.soon();
  assert.equal(h.next(), 2000);
  assert.equal(h.allocated(), 1);
  assert.equal(h.release.witness, null, 'the witness is let go once a release starts');
  assert.equal(h.next(), 20);
  assert.equal(h.allocated(), 2);
  h.collect();
  h.next();
  assert.equal(h.allocated(), 2);
  assert.equal(h.next(), null);
  assert.ok(h.release.witness, 'a new witness waits for the next release');
});

test('gives up after its batches, waits while a job runs, and a second removal restarts the wait', () => {
  const h = harness({ maxBatches: 3 });
  h.release.soon();
  while (h.next() !== null);
  assert.equal(h.allocated(), 3);

  let running = true;
  const b = harness({ busy: () => running });
  b.release.soon();
  b.release.soon();
  assert.equal(b.next(), 2000);
  assert.equal(b.allocated(), 0);
  assert.equal(b.next(), 2000);
  assert.equal(b.allocated(), 0);
  running = false;
  b.next();
  assert.equal(b.allocated(), 1);
});
