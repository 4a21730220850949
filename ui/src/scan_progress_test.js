import test from 'node:test';
import assert from 'node:assert/strict';
import { initialScanState, nextScanState, describeScan } from './scan_progress.js';
import { ScanRunner } from './scan_runner.js';

test("a scan reads as walk then metadata, with the walk's count as total", () => {
  let state = initialScanState();
  for (const count of [3, 40, 120]) state = nextScanState(state, { running: true, count, current: 'x' });
  assert.equal(describeScan(state).text, '正在查找照片… 已找到 120 张');
  state = nextScanState(state, { running: true, count: 30, current: 'IMG_30.CR3' });
  assert.deepEqual(describeScan(state), { text: '正在读取拍摄信息 30 / 120', fraction: 0.25 });
  state = nextScanState(state, { running: true, count: 20, current: '' });
  assert.equal(state.read, 30);
});

test("the walk's total, once told, is the metadata phase's whatever count was polled last", () => {
  let state = initialScanState();
  // The last poll of the walk saw 8192 of 20,000; the walk ended between two polls.
  state = nextScanState(state, { running: true, count: 8192, current: 'IMG_8192.JPG' });
  state = nextScanState(state, { running: true, count: 0, current: '', total: 20000 });
  assert.deepEqual(describeScan(state), { text: '正在读取拍摄信息 0 / 20000', fraction: 0 });
  state = nextScanState(state, { running: true, count: 9000, current: 'IMG_9000.JPG', total: 20000 });
  assert.equal(describeScan(state).text, '正在读取拍摄信息 9000 / 20000');
  // A count above the highest polled still counts, never beyond the total.
  state = nextScanState(state, { running: true, count: 8192, current: 'x', total: 20000 });
  assert.equal(state.read, 9000);
  state = nextScanState(state, { running: true, count: 25000, current: 'x', total: 20000 });
  assert.equal(state.read, 20000);
});

// Long enough for a status read in flight at the reply to finish.
const settled = () => new Promise((resolve) => setTimeout(resolve, 20));

// A native side whose scan answers when told to, and whose status is read one at a time.
function nativeSide(statuses) {
  const seen = { asked: 0, overlapping: false, answering: false };
  let finish;
  const reply = new Promise((resolve, reject) => {
    finish = { resolve, reject };
  });
  const call = async (command) => {
    if (command !== 'scan-status') return reply;
    seen.overlapping ||= seen.answering;
    seen.answering = true;
    await new Promise((resolve) => setTimeout(resolve, 3));
    seen.answering = false;
    const status = statuses[Math.min(seen.asked, statuses.length - 1)];
    seen.asked += 1;
    if (status instanceof Error) throw status;
    return status;
  };
  return { call, seen, finish };
}

test('a scan is followed until its reply, one status read at a time, statuses of no running scan left out', async () => {
  const side = nativeSide([
    { running: true, count: 1 },
    new Error('busy'),
    { running: false, count: 0 },
    { running: true, count: 7 },
  ]);
  const runner = new ScanRunner(side.call, { interval: 1 });
  const counts = [];
  const scan = runner.run('scan', { paths: ['/card'] }, (status) => counts.push(status.count));
  while (side.seen.asked < 6) await new Promise((resolve) => setTimeout(resolve, 2));
  side.finish.resolve(['photo']);
  assert.deepEqual(await scan, ['photo']);
  await settled();
  const asked = side.seen.asked;
  await settled();
  assert.equal(side.seen.asked, asked, 'no status is asked after the reply');
  assert.equal(side.seen.overlapping, false);
  assert.deepEqual(counts.slice(0, 2), [1, 7]);
  assert.ok(
    counts.every((count) => count === 1 || count === 7),
    String(counts),
  );
});

test('a refused scan throws its native text and stops following', async () => {
  const side = nativeSide([{ running: true, count: 1 }]);
  const runner = new ScanRunner(side.call, { interval: 1 });
  const scan = runner.run('link', { path: '/lib' });
  side.finish.reject(new Error('正在扫描，请稍后'));
  await assert.rejects(scan, { message: '正在扫描，请稍后' });
  await settled();
  const asked = side.seen.asked;
  await settled();
  assert.equal(side.seen.asked, asked);
});
