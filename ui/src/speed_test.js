import test from 'node:test';
import assert from 'node:assert/strict';
import { SpeedMeter, bytesDone, prefixSums } from './speed.js';

test('the speed is the work over the sliding window, and no estimate before it fills', () => {
  const meter = new SpeedMeter({ window: 10, minSpan: 2 });
  meter.add(0, 0);
  meter.add(1, 100);
  assert.equal(meter.speed(), null);
  assert.equal(meter.remaining(1000), null);
  meter.add(2, 200);
  assert.equal(meter.speed(), 100);
  assert.equal(meter.remaining(1000), 8);
  for (let t = 3; t <= 30; t += 1) meter.add(t, 200 + (t - 2) * 50); // slows down to 50/s
  assert.equal(meter.speed(), 50);
});

test('one burst (a run of skipped photos) moves the estimate within the window, not to the burst alone', () => {
  const meter = new SpeedMeter({ window: 10, minSpan: 2 });
  for (let t = 0; t <= 10; t += 1) meter.add(t, t * 100);
  meter.add(10.5, 1000 + 5000); // 5000 at once
  const speed = meter.speed();
  assert.ok(speed > 100 && speed < 700, `speed ${speed}`);
});

test('samples never run backwards and a stalled job has no time remaining', () => {
  const meter = new SpeedMeter({ window: 10, minSpan: 2 });
  meter.add(0, 500);
  meter.add(3, 400);
  meter.add(3, 450);
  assert.equal(meter.speed(), 0);
  assert.equal(meter.remaining(1000), null);
  assert.equal(meter.remaining(500), 0);
});

test('bytes done count finished photos and half of the current photo per pass', () => {
  const sizes = [100, 200, 400];
  const prefix = prefixSums(sizes);
  const at = (done, phase, phaseBytes, phaseTotal, running = true) =>
    bytesDone({ done, phase, phaseBytes, phaseTotal, running }, sizes, prefix);
  assert.equal(at(0, '准备读取', 0, 100), 0);
  assert.equal(at(1, '复制', 100, 200), 150);
  assert.equal(at(1, '校验目标文件', 100, 200), 250);
  assert.equal(at(2, '快速跳过已校验照片', 0, 0), 300);
  assert.equal(at(3, '整理结果', 0, 0), 700);
  assert.equal(at(3, '复制', 5, 0, false), 700);
});
