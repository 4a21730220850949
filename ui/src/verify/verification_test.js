import test from 'node:test';
import assert from 'node:assert/strict';
import { verificationBrief, verificationSummary } from './verification.js';

const result = (extra) => ({
  manifests: 2,
  intact: 10,
  changed: 0,
  missing: 0,
  unlisted: 0,
  changedFiles: [],
  missingFiles: [],
  unlistedFiles: [],
  ...extra,
});
const ended = (verification, extra) => ({
  id: 'v',
  running: false,
  cancelled: false,
  done: 10,
  total: 10,
  errors: [],
  destination: '/disk/婚礼',
  verification,
  ...extra,
});

test('each state has its headline', () => {
  const cases = [
    ['intact', ended(result()), 'intact', '全部完好：10 张照片与校验清单一致'],
    [
      'no manifest',
      ended(result({ manifests: 0, intact: 0, unlisted: 3, unlistedFiles: ['/disk/婚礼/a.jpg'] })),
      'empty',
      '没有找到校验清单（Tavrin校验清单.sha256）',
    ],
    [
      'a changed file',
      ended(result({ intact: 9, changed: 1, changedFiles: ['/disk/婚礼/RAW/A.CR3'] })),
      'damaged',
      '发现问题，请用备份恢复下列照片',
    ],
    [
      'an unreadable file',
      ended(result({ intact: 9 }), { errors: ['A.CR3：Input/output error（错误代码：POSIX 5）'] }),
      'damaged',
      '发现问题，请用备份恢复下列照片',
    ],
    [
      'only unlisted photos',
      ended(result({ unlisted: 1, unlistedFiles: ['/disk/婚礼/new.jpg'] })),
      'intact',
      '全部完好：10 张照片与校验清单一致',
    ],
    ['stopped', ended(result({ intact: 4 }), { cancelled: true, done: 4 }), 'stopped', '复核已停止，已核对 4 / 10 张'],
    ['running', ended(result({ intact: 4 }), { running: true, done: 4 }), 'running', '正在复核 4 / 10 张'],
  ];
  for (const [name, progress, state, headline] of cases) {
    const summary = verificationSummary(progress);
    assert.equal(summary.state, state, name);
    assert.equal(summary.headline, headline, name);
  }
});

test('the problems are grouped by kind with relative paths and what the list left out', () => {
  const summary = verificationSummary(
    ended(
      result({
        intact: 7,
        changed: 1,
        changedFiles: ['/disk/婚礼/RAW/A.CR3'],
        missing: 1002,
        missingFiles: Array.from({ length: 1000 }, (_, i) => `/disk/婚礼/JPG/${i}.JPG`),
        unlisted: 1,
        unlistedFiles: ['/disk/婚礼/new.jpg'],
      }),
    ),
  );
  assert.deepEqual(
    summary.groups.map((g) => [g.key, g.count, g.files.length, g.more, g.problem]),
    [
      ['changed', 1, 1, 0, true],
      ['missing', 1002, 1000, 2, true],
      ['unlisted', 1, 1, 0, false],
    ],
  );
  assert.equal(summary.groups[0].files[0], 'RAW/A.CR3');
  assert.equal(summary.detail, '完好 7 张 · 内容已改变 1 张 · 缺失 1,002 张 · 不在校验清单中 1 张');
});

test('a folded verification says what it checked and what it found, warning unless intact', () => {
  const cases = [
    [result({ unlisted: 1, unlistedFiles: ['/disk/婚礼/new.jpg'] }), {}, ['完好 10 张', '不在校验清单中 1 张'], 'ok'],
    [
      result({ intact: 8, changed: 1, missing: 1, changedFiles: ['/disk/婚礼/a'], missingFiles: ['/disk/婚礼/b'] }),
      { errors: ['c：读取失败'] },
      ['完好 8 张', '内容已改变 1 张', '缺失 1 张', '无法读取 1 项'],
      'warn',
    ],
    [result({ manifests: 0, intact: 0 }), {}, [], 'warn'],
    [result({ intact: 4 }), { cancelled: true, done: 4 }, ['已核对 4 / 10 张'], 'warn'],
  ];
  for (const [verification, extra, parts, tone] of cases)
    assert.deepEqual(verificationBrief(ended(verification, extra)), { parts, tone });
});
