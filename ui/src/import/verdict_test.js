import test from 'node:test';
import assert from 'node:assert/strict';
import { ImportLedger, cardVerdict, verdictText } from './verdict.js';
import { jobOutcome } from '../job_outcome.js';

const card = ['A.CR3', 'A.JPG', 'B.CR3', 'C.CR3'].map((name) => ({ path: `/media/u/EOS/DCIM/${name}`, name }));
const ended = (extra) => ({ running: false, cancelled: false, done: 4, total: 4, errors: [], ...extra });

test('a card whose every photo is verified may be formatted', () => {
  const ledger = new ImportLedger();
  ledger.record(jobOutcome(card, ended({})));
  const verdict = cardVerdict(card, ledger);
  assert.equal(verdict.ok, true);
  assert.equal(verdictText(verdict).headline, '可以格式化');
});

test('a failure, a stop and a partial selection each keep the card from being formatted, naming what is missing', () => {
  const cases = [
    ['failed photo', card, ended({ errors: ['B.CR3：文件校验失败：B.CR3（错误代码：Tavrin 1）'] }), [], ['B.CR3']],
    ['stopped after two', card, ended({ cancelled: true, done: 2 }), ['B.CR3', 'C.CR3'], []],
    ['only some imported', card.slice(0, 3), ended({ done: 3, total: 3 }), ['C.CR3'], []],
    ['still running', card, { ...ended({}), running: true }, card.map((p) => p.name), []],
  ];
  for (const [name, files, progress, missing, failed] of cases) {
    const ledger = new ImportLedger();
    ledger.record(jobOutcome(files, progress));
    const verdict = cardVerdict(card, ledger);
    assert.equal(verdict.ok, false, name);
    assert.deepEqual(verdict.missing, missing, name);
    assert.deepEqual(verdict.failed, failed, name);
    const text = verdictText(verdict);
    assert.equal(text.headline, '还不能格式化', name);
    const counts = [failed.length && `${failed.length} 张复制失败`, missing.length && `${missing.length} 张尚未导入`];
    assert.equal(text.summary, counts.filter(Boolean).join(' · '), name);
    for (const missingName of [...missing, ...failed])
      assert.ok(text.detail.includes(missingName), `${name}: ${text.detail}`);
  }
});

test('a bookkeeping error names no photo; a later job that verifies a failed photo clears it', () => {
  const ledger = new ImportLedger();
  ledger.record(
    jobOutcome(
      card,
      ended({ errors: ['C.CR3：目标磁盘空间不足（错误代码：POSIX 28）', '记录保存失败：x（错误代码：POSIX 13）'] }),
    ),
  );
  assert.deepEqual(cardVerdict(card, ledger).failed, ['C.CR3']);
  ledger.record(jobOutcome([card[3]], ended({ done: 1, total: 1 })));
  assert.equal(cardVerdict(card, ledger).ok, true);
});

test('a card that also holds any other file is not declared safe until it is imported or left on purpose', () => {
  const ledger = new ImportLedger();
  const leftBehind = [
    { path: '/media/u/EOS/DCIM/MVI_0005.MP4', kind: 'other' },
    { path: '/media/u/EOS/DCIM/MEMO.WAV', kind: 'other' },
    { path: '/media/u/EOS/DCIM/A.xmp', kind: 'sidecar', photo: card[0].path },
  ];
  const files = card.map((photo) => photo.path);
  ledger.record(jobOutcome(card, ended({})));
  let verdict = cardVerdict(card, ledger, { leftBehind });
  assert.equal(verdict.ok, false);
  assert.deepEqual(verdict.others, ['MVI_0005.MP4', 'MEMO.WAV']);
  assert.deepEqual(verdict.sidecars, ['A.xmp']);
  const text = verdictText(verdict);
  assert.equal(text.summary, '1 个 XMP 未导入 · 另有 2 个文件留在卡上');
  assert.ok(text.detail.includes('MVI_0005.MP4、MEMO.WAV'), text.detail);
  assert.ok(text.detail.includes('A.xmp'), text.detail);

  // The sidecar imported beside its photo; the others left on purpose.
  ledger.record(jobOutcome(card, ended({}), { sidecarsOf: (path) => (path === files[0] ? [leftBehind[2].path] : []) }));
  verdict = cardVerdict(card, ledger, { leftBehind });
  assert.deepEqual(verdict.sidecars, []);
  assert.equal(verdict.ok, false);
  ledger.leave(verdict.otherPaths);
  assert.equal(cardVerdict(card, ledger, { leftBehind }).ok, true);
});

test('a sidecar named in an error line is not imported', () => {
  const outcome = jobOutcome(card, ended({ errors: ['A.xmp：目标磁盘空间不足（错误代码：POSIX 28）'] }), {
    sidecarsOf: (path) => (path === card[0].path ? ['/media/u/EOS/DCIM/A.xmp'] : []),
  });
  assert.deepEqual(outcome.sidecars, []);
  assert.equal(outcome.verified.length, 4, 'the photo itself is verified');
});

test('a photo found only by its image in a copy whose bytes differ holds the card back, naming it', () => {
  const ledger = new ImportLedger();
  ledger.record(jobOutcome(card, ended({})), { place: () => '/Photos/A', at: 1 });
  const copy = '/Photos/A/JPG/A.JPG';
  ledger.record(jobOutcome(card, ended({ imageOnly: [{ source: card[1].path, copy }] })));
  const verdict = cardVerdict(card, ledger);
  assert.equal(verdict.ok, false);
  assert.deepEqual(verdict.imageOnly, ['A.JPG']);
  assert.deepEqual(verdict.imageOnlyPaths, [card[1].path]);
  assert.equal(verdictText(verdict).summary, '1 张副本与卡上文件不同');
  // The card's own bytes saved beside it: verified again.
  ledger.record(jobOutcome([card[1]], ended({ done: 1, total: 1 })), { place: () => '/Photos/A', at: 2 });
  assert.equal(cardVerdict(card, ledger).ok, true);
});

test('the verdict names where the verified copies are and when, and says plainly that the latest job failed', () => {
  const ledger = new ImportLedger();
  const root = '/media/u/EOS';
  const first = new Date(2026, 0, 4, 9, 5).getTime();
  ledger.record(jobOutcome(card, ended({})), { place: () => '/Photos/婚礼', at: first, roots: [root] });
  let text = verdictText(cardVerdict(card, ledger, { root }), 8, first);
  assert.equal(text.headline, '可以格式化');
  assert.equal(text.detail, '4 张照片都已校验并保存在目标文件夹：/Photos/婚礼（4 张，09:05 校验）');

  // The same card into another folder, pulled after one photo.
  const second = first + 3600 * 1000;
  ledger.record(
    jobOutcome(
      card,
      ended({ done: 1, sourceGone: root, errors: ['存储卡已移除：EOS（/media/u/EOS）。已完成 1 张，未完成 3 张'] }),
    ),
    { place: () => '/Backup/婚礼', at: second, roots: [root] },
  );
  const verdict = cardVerdict(card, ledger, { root });
  assert.equal(verdict.ok, true, 'every photo is verified in the first folder');
  assert.deepEqual(
    verdict.places.map((place) => [place.place, place.count]),
    [
      ['/Backup/婚礼', 1],
      ['/Photos/婚礼', 3],
    ],
  );
  text = verdictText(verdict, 8, second);
  assert.ok(text.detail.includes('/Photos/婚礼（3 张，09:05 校验）'), text.detail);
  assert.ok(
    text.detail.includes('最近一次导入（到 /Backup/婚礼，10:05）因存储卡被拔出而中断：未完成 3 张'),
    text.detail,
  );
  assert.equal(text.summary, '4 张都已校验保存');
  assert.equal(text.warning, '最近一次导入未完成，见详情');
});

test('an empty card is never declared safe, and long lists are cut with a count', () => {
  assert.equal(cardVerdict([], new ImportLedger()).ok, false);
  const many = Array.from({ length: 20 }, (_, i) => ({ path: `/c/${i}.JPG`, name: `${i}.JPG` }));
  const text = verdictText(cardVerdict(many, new ImportLedger()), 3);
  assert.equal(text.detail, '20 张尚未导入：0.JPG、1.JPG、2.JPG 等 20 张');
});

test('with a backup set, the verdict names what the backup lacks and, when two copies are required, waits for it', () => {
  const backupFailed = ended({
    backup: {
      destination: '/b',
      done: 4,
      copied: 2,
      skipped: 0,
      errors: ['A.JPG：设备上没有空间（错误代码：POSIX 28）'],
    },
  });
  const stoppedBackup = ended({ backup: { destination: '/b', done: 3, copied: 3, skipped: 0, errors: [] } });
  const cases = [
    ['backup whole, required', ended({ backup: { destination: '/b', done: 4, errors: [] } }), true, true, '', true],
    ['backup failed, required', backupFailed, true, false, '备份中 1 张复制失败：A.JPG', false],
    ['backup failed, not required', backupFailed, false, true, '备份不完整：备份中 1 张复制失败：A.JPG', false],
    ['backup stopped early, required', stoppedBackup, true, false, '备份中 1 张尚未校验：C.CR3', false],
    ['no backup job yet, required', ended({}), true, false, '备份中 4 张尚未校验', false],
  ];
  for (const [name, progress, required, ok, detail, complete] of cases) {
    const ledger = new ImportLedger();
    ledger.record(jobOutcome(card, progress));
    const verdict = cardVerdict(card, ledger, { backup: { set: true, required } });
    assert.equal(verdict.ok, ok, name);
    assert.equal(verdict.backup.complete, complete, name);
    const text = verdictText(verdict);
    assert.equal(text.headline, ok ? '可以格式化' : '还不能格式化', name);
    assert.ok(text.detail.includes(detail), `${name}: ${text.detail}`);
    if (complete) assert.equal(text.detail, '4 张照片都已校验并保存在目标文件夹和备份文件夹', name);
  }
  // The main copy failed while the backup holds the photo: still not to be formatted.
  const ledger = new ImportLedger();
  ledger.record(jobOutcome(card, ended({ errors: ['B.CR3：x'], backup: { destination: '/b', done: 4, errors: [] } })));
  const verdict = cardVerdict(card, ledger, { backup: { set: true, required: true } });
  assert.equal(verdict.ok, false);
  assert.deepEqual(verdict.failed, ['B.CR3']);
});

test('a photo that did not decode whole holds the card back until it has been seen', () => {
  const ledger = new ImportLedger();
  ledger.record(
    jobOutcome(card, ended({ undecodable: [card[2].path], errors: ['B.CR3 无法完整解码，存储卡上的文件可能已损坏'] })),
  );
  const verdict = cardVerdict(card, ledger);
  assert.equal(verdict.ok, false);
  assert.deepEqual(verdict.failed, [], 'the copy itself is verified');
  assert.deepEqual(verdict.damaged, ['B.CR3']);
  assert.deepEqual(verdict.damagedPaths, [card[2].path]);
  const text = verdictText(verdict);
  assert.equal(text.headline, '还不能格式化');
  assert.equal(text.summary, '1 张无法完整解码');
  assert.ok(text.detail.includes('B.CR3'), text.detail);
  ledger.acknowledge(verdict.damagedPaths);
  assert.equal(cardVerdict(card, ledger).ok, true);
  // A running job's list is not final.
  assert.deepEqual(jobOutcome(card, { ...ended({ undecodable: [card[0].path] }), running: true }).undecodable, []);
});
