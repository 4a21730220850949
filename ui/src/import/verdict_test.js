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

test('a card that also holds videos is not declared safe, and says which', () => {
  const ledger = new ImportLedger();
  ledger.record(jobOutcome(card, ended({})));
  const verdict = cardVerdict(card, ledger, ['/media/u/EOS/DCIM/MVI_0005.MP4']);
  assert.equal(verdict.ok, false);
  assert.equal(verdictText(verdict).detail, '卡上另有 1 个视频等文件不在导入范围内，请另行备份：MVI_0005.MP4');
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
    const verdict = cardVerdict(card, ledger, [], { set: true, required });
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
  const verdict = cardVerdict(card, ledger, [], { set: true, required: true });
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
