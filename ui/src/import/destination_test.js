import test from 'node:test';
import assert from 'node:assert/strict';
import {
  planImport,
  sourceKey,
  sourceLabels,
  sourceRootsOf,
  defaultSessionName,
  recentDestinations,
} from './destination.js';

const photo = (path, kind, extra = {}) => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  kind,
  date: '',
  camera: '',
  bytes: 100,
  sourceRoot: '/media/u/A',
  ...extra,
});
const names = { RAW: 'RAW', JPG: 'JPG' };

test('photos land in ROOT/SESSION/<kind folder>/NAME with relative paths', () => {
  const plan = planImport({
    photos: [photo('/media/u/A/DCIM/100CANON/IMG_1.CR3', 'RAW'), photo('/media/u/A/DCIM/100CANON/IMG_1.JPG', 'JPG')],
    root: '/mnt/disk/照片',
    session: ' 2024-05-01 婚礼 ',
    folderNames: { RAW: '原片', JPG: 'JPG' },
  });
  assert.deepEqual(plan.problems, []);
  assert.equal(plan.request.destination, '/mnt/disk/照片');
  assert.equal(plan.request.relativePaths, true);
  assert.deepEqual(
    plan.request.files.map((f) => f.relativePath),
    ['2024-05-01 婚礼/原片/IMG_1.CR3', '2024-05-01 婚礼/JPG/IMG_1.JPG'],
  );
  assert.ok(plan.request.files.every((f) => f.sourceRoot === '/media/u/A' && !('legacyRelativePath' in f)));
  assert.deepEqual(
    plan.folders.map((f) => [f.kind, f.path, f.count]),
    [
      ['RAW', '/mnt/disk/照片/2024-05-01 婚礼/原片', 1],
      ['JPG', '/mnt/disk/照片/2024-05-01 婚礼/JPG', 1],
    ],
  );
});

test('an empty session puts the kind folders directly under the root', () => {
  const plan = planImport({
    photos: [photo('/media/u/A/a.JPG', 'JPG')],
    root: '/mnt/x/',
    session: '',
    folderNames: names,
  });
  assert.equal(plan.request.files[0].relativePath, 'JPG/a.JPG');
  assert.equal(plan.folders[0].path, '/mnt/x/JPG');
});

test('same names from two cards and from a rolled-over counter go one level deeper, keeping the plain path as legacy', () => {
  const photos = [
    photo('/media/u/EOS/DCIM/100CANON/IMG_0001.CR3', 'RAW', { sourceRoot: '/media/u/EOS' }),
    photo('/media/u/EOS/DCIM/101CANON/IMG_0001.CR3', 'RAW', { sourceRoot: '/media/u/EOS' }),
    photo('/media/u/EOS1/DCIM/100CANON/img_0001.cr3', 'RAW', { sourceRoot: '/media/u/EOS1' }),
    photo('/media/u/EOS1/DCIM/100CANON/IMG_0002.CR3', 'RAW', { sourceRoot: '/media/u/EOS1' }),
  ];
  const plan = planImport({ photos, root: '/d', session: 's', folderNames: names });
  assert.deepEqual(
    plan.request.files.map((f) => [f.relativePath, f.legacyRelativePath]),
    [
      ['s/RAW/EOS/DCIM/100CANON/IMG_0001.CR3', 's/RAW/IMG_0001.CR3'],
      ['s/RAW/EOS/DCIM/101CANON/IMG_0001.CR3', 's/RAW/IMG_0001.CR3'],
      ['s/RAW/EOS1/img_0001.cr3', 's/RAW/img_0001.cr3'],
      ['s/RAW/IMG_0002.CR3', undefined],
    ],
  );
  assert.equal(plan.nested, 3);
});

test('an earlier legacy path sent by the caller is not passed on', () => {
  const plan = planImport({
    photos: [photo('/media/u/A/a.JPG', 'JPG', { legacyRelativePath: '../x' })],
    root: '/d',
    folderNames: names,
  });
  assert.equal('legacyRelativePath' in plan.request.files[0], false);
});

test('field problems name their field with the native texts', () => {
  const cases = [
    [{ root: '' }, 'root', '请选择目标文件夹'],
    [{ root: 'relative/dir' }, 'root', '请选择目标文件夹'],
    [{ session: 'a/b' }, 'session', '请输入有效文件夹名称'],
    [{ session: 'ends.' }, 'session', '请输入有效文件夹名称'],
    [{ session: '..' }, 'session', '请输入有效文件夹名称'],
    [{ session: '字'.repeat(101) }, 'session', '请输入有效文件夹名称'],
    [{ folderNames: { RAW: 'R:A', JPG: 'JPG' } }, 'RAW', '请输入有效文件夹名称'],
    [{ folderNames: { RAW: 'RAW', JPG: 'JPG ' } }, 'JPG', '请输入有效文件夹名称'],
    [{ photos: [] }, 'photos', '没有需要复制的照片'],
    [{ root: '/media/u/A' }, 'root', '导入总目录不能与存储卡来源目录相同或互相包含，请选择另一块磁盘上的文件夹'],
    [
      { root: '/media/u/A/backup/' },
      'root',
      '导入总目录不能与存储卡来源目录相同或互相包含，请选择另一块磁盘上的文件夹',
    ],
    [{ root: '/media' }, 'root', '导入总目录不能与存储卡来源目录相同或互相包含，请选择另一块磁盘上的文件夹'],
  ];
  for (const [change, field, message] of cases) {
    const plan = planImport({
      photos: [photo('/media/u/A/a.JPG', 'JPG')],
      root: '/d',
      session: 's',
      folderNames: names,
      ...change,
    });
    assert.equal(plan.request, null, JSON.stringify(change));
    assert.deepEqual(plan.problems, [{ field, message }], JSON.stringify(change));
  }
  for (const root of ['/d', '/media/u/AB', '/media/u/B']) {
    const ok = planImport({
      photos: [photo('/media/u/A/a.JPG', 'JPG')],
      root,
      session: '字'.repeat(100),
      folderNames: names,
    });
    assert.deepEqual(ok.problems, [], root);
  }
});

test('source keys, unique labels and the default session', () => {
  assert.equal(sourceKey(photo('/media/u/A/x.CR3', 'RAW')), '/media/u/A|RAW');
  assert.equal(sourceKey({ path: '/tmp/shoot/x.jpg', kind: 'JPG' }), '/tmp/shoot|JPG');
  assert.deepEqual([...sourceLabels(['/a/CARD', '/b/card', '/c/X:Y', '/a/CARD']).values()], ['CARD', 'card-2', 'X_Y']);
  assert.equal(
    defaultSessionName([{ date: '2024-05-02 10:00:00' }, { date: '' }, { date: '2024-05-01 23:00:00' }]),
    '2024-05-01',
  );
  assert.equal(
    defaultSessionName([
      { date: '2000-01-01 00:00:00' },
      { date: '2024-05-02 10:00:00' },
      { date: '2024-05-02 11:00:00' },
    ]),
    '2024-05-02',
  );
  assert.equal(defaultSessionName([{ date: '' }], new Date(2025, 0, 9)), '2025-01-09');
  // Days counted across runs, not only the longest run; a malformed day counts for nothing.
  const dated = (...dates) => dates.map((date) => ({ date }));
  assert.equal(
    defaultSessionName(
      dated('2024-05-02 09:00', '2024-05-01 10:00', '2024-05-01 11:00', '2024-05-02 12:00', '2024-05-02 13:00'),
    ),
    '2024-05-02',
  );
  assert.equal(defaultSessionName(dated('2024-5-1 10:00', '2024-5-1 11:00', '2023-01-01 00:00')), '2023-01-01');
});

test('source roots are listed once each, in order, across interleaved runs', () => {
  const roots = ['/a', '/a', '/b', '/a', '/c', '/c'].map((sourceRoot) => ({ path: `${sourceRoot}/x.JPG`, sourceRoot }));
  assert.deepEqual(sourceRootsOf([...roots, { path: '/d/e/y.JPG' }]), ['/a', '/b', '/c', '/d/e']);
});

test("the plan names each source key's folder for the recent destinations, and the request carries the re-read switch", () => {
  const photos = [
    photo('/media/u/A/DCIM/IMG_1.CR3', 'RAW'),
    photo('/media/u/A/DCIM/IMG_1.JPG', 'JPG'),
    photo('/media/u/B/DCIM/IMG_1.CR3', 'RAW', { sourceRoot: '/media/u/B' }),
    photo('/media/u/A/DCIM/IMG_2.CR3', 'RAW'),
  ];
  const plan = planImport({ photos, root: '/d/照片', session: '婚礼', folderNames: { RAW: '原片', JPG: 'JPG' } });
  assert.deepEqual(plan.recentFolders, {
    '/media/u/A|RAW': '/d/照片/婚礼/原片',
    '/media/u/A|JPG': '/d/照片/婚礼/JPG',
    '/media/u/B|RAW': '/d/照片/婚礼/原片',
  });
  assert.equal('importDestinations' in plan.request, false, 'a relative-path import sends no destination map');
  assert.equal(plan.request.verifySource, false);
  assert.equal(planImport({ photos, root: '/d', folderNames: names, verifySource: true }).request.verifySource, true);
  assert.deepEqual(
    planImport({ photos: photos.slice(1, 2), root: '/d', folderNames: names }).recentFolders,
    { '/media/u/A|JPG': '/d/JPG' },
    'no session: the kind folder is in the root',
  );
});

test("recent destinations become root and session choices, the chosen sources' first", () => {
  const recent = {
    '/media/u/A|RAW': '/d/照片/2024-05-01 婚礼/RAW',
    '/media/u/A|JPG': '/d/照片/2024-05-01 婚礼/JPG',
    '/media/u/B|RAW': '/d/照片/2024-06-02/RAW',
    '/media/u/C|RAW': '/d/照片/RAW/',
    '/media/u/D|JPG': '/e/JPG',
    bad: 5,
    relative: 'x/RAW',
  };
  assert.deepEqual(
    recentDestinations(recent, { root: '/d/照片/' }).map((c) => [c.root, c.session]),
    [
      ['/', 'e'],
      ['/d/照片', '2024-06-02'],
      ['/d/照片', '2024-05-01 婚礼'],
      ['/d/照片', ''],
    ],
  );
  const mine = recentDestinations(recent, { root: '/x', sources: ['/media/u/A'], limit: 2 });
  assert.deepEqual(mine, [
    { root: '/d/照片', session: '2024-05-01 婚礼', folder: '/d/照片/2024-05-01 婚礼' },
    { root: '/', session: 'e', folder: '/e' },
  ]);
  assert.deepEqual(recentDestinations({}, {}), []);
  assert.deepEqual(recentDestinations(null), []);
});

test('a backup root takes the same folders below it, and is refused where it is no second disk', () => {
  const photos = [photo('/media/u/A/DCIM/IMG_1.CR3', 'RAW'), photo('/media/u/A/DCIM/IMG_1.JPG', 'JPG')];
  const base = { photos, root: '/mnt/main/照片', session: '婚礼', folderNames: names };
  const plan = planImport({ ...base, backup: ' /mnt/backup/照片 ' });
  assert.deepEqual(plan.problems, []);
  assert.equal(plan.request.backupDestination, '/mnt/backup/照片');
  assert.deepEqual(
    plan.backupFolders.map((f) => [f.kind, f.path, f.count]),
    [
      ['RAW', '/mnt/backup/照片/婚礼/RAW', 1],
      ['JPG', '/mnt/backup/照片/婚礼/JPG', 1],
    ],
  );
  const without = planImport(base);
  assert.ok(!('backupDestination' in without.request));
  assert.deepEqual(without.backupFolders, []);

  const cases = [
    ['inside the main root', '/mnt/main/照片/备份', '', '备份文件夹不能与导入总目录相同或互相包含'],
    ['holding the main root', '/mnt', '', '备份文件夹不能与导入总目录相同或互相包含'],
    ['on the card', '/media/u/A/backup', '', '备份文件夹不能放在存储卡或来源所在的磁盘上，请选择另一块磁盘'],
    ['not a path', 'backup', '', '备份文件夹不存在或硬盘未连接，请重新选择'],
    ['refused by the native check', '/mnt/other', '备份文件夹与导入总目录在同一块磁盘上，请选择另一块磁盘', null],
  ];
  for (const [name, backup, backupProblem, message] of cases) {
    const refused = planImport({ ...base, backup, backupProblem });
    assert.equal(refused.request, null, name);
    assert.deepEqual(refused.problems, [{ field: 'backup', message: message ?? backupProblem }], name);
  }
});
