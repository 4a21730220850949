import test from 'node:test';
import assert from 'node:assert/strict';
import { ThumbnailLoader } from './thumbnails.js';

// A native side that answers each thumbnail when told to.
function nativeSide() {
  const pending = new Map();
  const call = (command, { path }) => new Promise((resolve, reject) => pending.set(path, { resolve, reject }));
  return { call, pending };
}
const tick = () => new Promise((resolve) => setImmediate(resolve));

test('two at a time, the latest wish only, refusals kept with their reason', async () => {
  const side = nativeSide();
  const loader = new ThumbnailLoader(side.call, { concurrency: 2 });
  const loaded = [];
  loader.onLoaded((path) => loaded.push(path));
  loader.want(['/a', '/b', '/c', '/d']);
  assert.deepEqual([...side.pending.keys()], ['/a', '/b']);
  loader.want(['/a', '/x']); // scrolled on: /c and /d are no longer wished
  side.pending.get('/a').resolve('data:a');
  side.pending.get('/b').reject(new Error('无法读取'));
  await tick();
  assert.deepEqual([...side.pending.keys()], ['/a', '/b', '/x']);
  assert.deepEqual(loaded, ['/a', '/b']);
  assert.equal(loader.get('/a'), 'data:a');
  assert.equal(loader.error('/b'), '无法读取');
  loader.want(['/a', '/b']);
  assert.equal(side.pending.size, 3, 'neither a loaded nor a refused thumbnail is asked again');
});

test('the cache keeps the most recently used within its size; a cleared list drops loads in flight', async () => {
  const side = nativeSide();
  const loader = new ThumbnailLoader(side.call, { concurrency: 3, maxChars: 10 });
  loader.want(['/a', '/b', '/c']);
  side.pending.get('/a').resolve('aaaa');
  side.pending.get('/b').resolve('bbbb');
  await tick();
  loader.get('/a');
  side.pending.get('/c').resolve('cccc');
  await tick();
  assert.deepEqual([loader.get('/a'), loader.get('/b'), loader.get('/c')], ['aaaa', undefined, 'cccc']);

  loader.want(['/late']);
  loader.clear();
  side.pending.get('/late').resolve('llll');
  await tick();
  assert.equal(loader.get('/late'), undefined);
  assert.equal(loader.get('/a'), undefined);
});
