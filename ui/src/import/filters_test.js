import test from 'node:test';
import assert from 'node:assert/strict';
import { filterPhotos, summarize, mergeSummaries, dateRangeText, emptyFilter } from './filters.js';
import { Selection } from './selection.js';
import { formatBytes, formatDuration } from '../format.js';

const photos = [
  {
    path: '/a/1.CR3',
    name: '1.CR3',
    kind: 'RAW',
    camera: 'EOS R5 · 111',
    date: '2024-05-01 10:00:00',
    bytes: 30,
    rating: 5,
    colorLabel: 'Red',
  },
  {
    path: '/a/1.JPG',
    name: '1.JPG',
    kind: 'JPG',
    camera: 'EOS R5 · 111',
    date: '2024-05-01 10:00:00',
    bytes: 10,
    rating: 3,
  },
  { path: '/a/2.NEF', name: '2.NEF', kind: 'RAW', camera: 'Z 8 · 222', date: '2024-05-01 18:30:00', bytes: 40 },
  { path: '/a/3.JPG', name: '3.JPG', kind: 'JPG', camera: '', date: '', bytes: 5, colorLabel: 'Green' },
];
const names = (list) => list.map((p) => p.name);

test('filters by kind, minimum rating, unrated, label, camera and whether imported', () => {
  const cases = [
    [{}, ['1.CR3', '1.JPG', '2.NEF', '3.JPG']],
    [{ kind: 'RAW' }, ['1.CR3', '2.NEF']],
    [{ rating: 3 }, ['1.CR3', '1.JPG']],
    [{ rating: -1 }, ['2.NEF', '3.JPG']],
    [{ label: 'Red' }, ['1.CR3']],
    [{ label: 'none' }, ['1.JPG', '2.NEF']],
    [{ camera: 'Z 8 · 222' }, ['2.NEF']],
    [{ camera: '' }, ['3.JPG']],
    [{ kind: 'JPG', rating: 1, camera: 'EOS R5 · 111' }, ['1.JPG']],
    [{ imported: 'no' }, ['1.JPG', '3.JPG']],
    [{ imported: 'yes', kind: 'RAW' }, ['1.CR3', '2.NEF']],
  ];
  const imported = (photo) => photo.kind === 'RAW';
  for (const [change, expected] of cases)
    assert.deepEqual(
      names(filterPhotos(photos, { ...emptyFilter, ...change }, imported)),
      expected,
      JSON.stringify(change),
    );
});

test('a summary holds the split, size, date range and the cameras by count', () => {
  const s = summarize(photos);
  assert.deepEqual([s.count, s.raw, s.jpg, s.bytes], [4, 2, 2, 85]);
  assert.equal(dateRangeText(s.first, s.last), '2024-05-01 10:00–18:30');
  assert.deepEqual(
    s.cameras.map((c) => [c.camera, c.count]),
    [
      ['EOS R5 · 111', 2],
      ['', 1],
      ['Z 8 · 222', 1],
    ],
  );
  assert.deepEqual(s.ratings, [2, 0, 0, 1, 0, 1]);
  assert.equal(dateRangeText('2024-05-01 23:00:00', '2024-05-02 01:00:00'), '2024-05-01 – 2024-05-02');
});

test("shift extends from the anchor with the anchor's state", () => {
  const keys = ['a', 'b', 'c', 'd', 'e'];
  const chosen = (selection) => keys.filter((key) => selection.has(key));
  const selection = new Selection();
  assert.deepEqual(chosen(selection), keys, "a scan's photos start chosen");
  selection.removeAll(keys);
  selection.toggle('b', 1);
  selection.extend(keys, 3);
  assert.deepEqual(chosen(selection), ['b', 'c', 'd']);
  selection.toggle('c', 2); // anchor c, now off
  selection.extend(keys, 0);
  assert.deepEqual(chosen(selection), ['d']);
  assert.equal(selection.countIn(keys), 1);
  // Photos by their paths, as the list holds them.
  const photos = keys.map((key) => ({ path: key }));
  selection.addAll(photos.slice(3), (photo) => photo.path);
  assert.deepEqual(chosen(selection), ['d', 'e']);
  selection.anchor = -1;
  selection.extend(photos, 1, (photo) => photo.path); // no anchor: the item alone, chosen
  assert.deepEqual(chosen(selection), ['b', 'd', 'e']);
  assert.equal(
    selection.countIn(photos, (photo) => photo.path),
    3,
  );
  selection.addAll(keys);
  assert.equal(selection.countIn(['a', 'z']), 2);
});

test('a summary of several lists equals the summary of their photos together', () => {
  const parts = [photos.slice(0, 1), photos.slice(1, 3), [], photos.slice(3)];
  assert.deepEqual(mergeSummaries(parts.map(summarize)), summarize(photos));
  const runs = [...photos, photos[0], photos[0], photos[2]];
  assert.deepEqual(
    summarize(runs).cameras.map((c) => [c.camera, c.count]),
    [
      ['EOS R5 · 111', 4],
      ['Z 8 · 222', 2],
      ['', 1],
    ],
  );
});

test('sizes and durations read as a photographer expects', () => {
  assert.deepEqual(
    [formatBytes(999), formatBytes(1500), formatBytes(25_300_000), formatBytes(128e9)],
    ['999 B', '1.5 KB', '25.3 MB', '128 GB'],
  );
  assert.deepEqual(
    [formatDuration(4.2), formatDuration(125), formatDuration(3600 * 2 + 61)],
    ['5 秒', '2 分 5 秒', '2 小时 2 分'],
  );
});
