import { test } from 'node:test';
import assert from 'node:assert/strict';

import { compareListCsv, compareRows, foldersOf, itemAsPhoto, withoutTrashed } from './compare_list.js';

const item = (path, kind, bytes) => ({
  path,
  name: path.split('/').pop(),
  kind,
  relativePath: path.split('/').slice(3).join('/'),
  bytes,
  stem: '',
});

const report = {
  rawRoot: '/s/raw',
  jpgRoot: '/s/jpg',
  rawMissing: [item('/s/raw/IMG_0001.CR3', 'RAW', 25000000)],
  jpgMissing: [item('/s/jpg/sub, "quoted"/IMG_0002.JPG', 'JPG', 8000000)],
  ambiguous: [item('/s/raw/=SUM(1).CR3', 'RAW', 1), item('/s/jpg/新娘 01.jpg', 'JPG', 2)],
  complete: true,
};

test('one line per listed file with name, side, folder, size and what is missing', () => {
  const csv = compareListCsv(report);
  assert.ok(csv.startsWith('\uFEFF'));
  assert.deepEqual(csv.slice(1).split('\r\n'), [
    '文件名,所在一侧,文件夹,大小（字节）,情况',
    'IMG_0001.CR3,RAW,/s/raw,25000000,缺少 JPG',
    'IMG_0002.JPG,JPG,"/s/jpg/sub, ""quoted""",8000000,缺少 RAW',
    "'=SUM(1).CR3,RAW,/s/raw,1,同名文件不止一个",
    '新娘 01.jpg,JPG,/s/jpg,2,同名文件不止一个',
    '',
  ]);
});

test('rows can be a selection of the report', () => {
  const rows = compareRows(report).filter((r) => r.list === 'jpgMissing');
  assert.equal(compareListCsv(report, rows).split('\r\n').length, 3);
  assert.equal(compareListCsv({ rawMissing: [], jpgMissing: [], ambiguous: [] }).split('\r\n').length, 2);
});

test('items go back as photos with their root and relative path', () => {
  assert.deepEqual(itemAsPhoto(report.rawMissing[0], report), {
    path: '/s/raw/IMG_0001.CR3',
    name: 'IMG_0001.CR3',
    kind: 'RAW',
    date: '',
    camera: '',
    bytes: 25000000,
    sourceRoot: '/s/raw',
    relativePath: 'IMG_0001.CR3',
  });
  assert.equal(itemAsPhoto(report.jpgMissing[0], report).sourceRoot, '/s/jpg');
});

test('trash: the folders named with their counts, and only the moved files leave the report', () => {
  const tried = [report.rawMissing[0], report.ambiguous[0], report.ambiguous[1]];
  assert.deepEqual(foldersOf(tried), [
    { folder: '/s/raw', count: 2 },
    { folder: '/s/jpg', count: 1 },
  ]);
  const after = withoutTrashed(report, tried, ['/s/jpg/新娘 01.jpg：权限不够']);
  assert.deepEqual(after.rawMissing, []);
  assert.deepEqual(
    after.ambiguous.map((i) => i.name),
    ['新娘 01.jpg'],
  );
  assert.equal(after.jpgMissing.length, 1);
  assert.equal(after.trashedCount, 2);
});
