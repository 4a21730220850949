import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ScanRunner } from './scan_runner.js';

// A native side that keeps each scan's photos and answers pages of them, as the bridge does.
function nativeSide(count) {
  const lists = new Map();
  const asked = [];
  const call = async (command, args = {}) => {
    asked.push([command, args]);
    if (command === 'scan-status') return { running: false };
    if (command === 'scan') {
      assert.equal(args.list, true);
      const photos = Array.from({ length: count }, (_, i) => ({ path: `/c/IMG_${i}.JPG` }));
      lists.set('list-1', photos);
      return { list: 'list-1', count };
    }
    if (command === 'list-rows') {
      const rows = lists.get(args.list);
      if (!rows) throw new Error('照片列表已关闭，请重新扫描');
      return JSON.stringify(rows.slice(args.offset, args.offset + args.limit));
    }
    if (command === 'list-close') return lists.delete(args.list);
    throw new Error('未知操作');
  };
  return { call, lists, asked };
}

test('a scan list is read a page at a time and closed unless kept', async () => {
  for (const [name, count] of [
    ['empty', 0],
    ['one page exactly', 2000],
    ['a page and a row', 2001],
    ['20,000 photos', 20000],
  ]) {
    const native = nativeSide(count);
    const runner = new ScanRunner(native.call, { interval: 1 });
    const photos = await runner.rows('scan', { paths: ['/c'] });
    assert.equal(photos.length, count, name);
    if (count) assert.equal(photos.at(-1).path, `/c/IMG_${count - 1}.JPG`, name);
    const pages = native.asked.filter(([command]) => command === 'list-rows');
    assert.equal(pages.length, Math.ceil(count / 2000), name);
    assert.ok(
      pages.every(([, args]) => args.limit <= 2000),
      name,
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(native.lists.size, 0, `${name}: the list is closed`);

    const kept = nativeSide(count);
    const { photos: again, list } = await new ScanRunner(kept.call).rows('scan', {}, () => {}, { keep: true });
    assert.equal(again.length, count, name);
    assert.equal(list, 'list-1');
    assert.equal(kept.lists.size, 1, `${name}: the list is kept`);
  }
});
