// An import with a backup destination in the real app: a loop-mounted card, a main disk and
// backup disks, each a loop-mounted ext4 image. A backup on the main disk or on the card is
// refused at its field; a backup disk that was pulled fails only the backup's copies, and with
// 需要两处校验副本才显示可以格式化 on the card may not be formatted; a healthy backup disk then
// takes the copies the first one lacks while the main copies are recognised, and both
// destinations hold every photo by SHA-256 with a checksum manifest.
//   TAVRIN_APP=build/app/tavrin TAVRIN_UI=build/ui TAVRIN_FIXTURES=… xvfb-run -a node --test tests/ui/backup_e2e_test.mjs

import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, mkdirSync } from 'node:fs';
import { join, basename } from 'node:path';
import { privateHome, launch } from './launch.mjs';
import { loopCardSkip, makeCardTree, makeImage, mount, unmount } from './card_image.mjs';
import { page } from './webdriver.mjs';
import { sha256, walk } from './file_tree.mjs';

const fixtures = process.env.TAVRIN_FIXTURES;
const ui = process.env.TAVRIN_UI;
const skip = loopCardSkip(fixtures);

// A writable ext4 disk on a loop device; answers the device, so that it can be pulled.
function disk(image, at) {
  execFileSync('truncate', ['-s', '256M', image]);
  const device = execFileSync('losetup', ['-f', '--show', image]).toString().trim();
  execFileSync('mkfs.ext4', ['-q', '-F', device]);
  mkdirSync(at, { recursive: true });
  execFileSync('mount', [device, at]);
  return device;
}

// The disk goes away under its mounted file system: every read and write of it fails.
function pull(image, device) {
  execFileSync('truncate', ['-s', '0', image]);
  execFileSync('losetup', ['-c', device]);
}

function detach(at, device) {
  unmount(at);
  try {
    execFileSync('losetup', ['-d', device]);
  } catch {
    // Detached when its last user goes.
  }
}

const startEnabled =
  'const button = document.querySelector("#start-import"); return Boolean(button && !button.disabled);';
const lastJob =
  'const jobs = [...window.__tavrin.tracker.jobs.values()]; const j = jobs[jobs.length - 1]; return j ? {id: j.id, ended: j.ended, count: jobs.length, copied: j.progress.copied, skipped: j.progress.skipped, errors: j.progress.errors, backup: j.progress.backup} : null;';
const jobCard =
  'const card = document.querySelector(`.job[data-job="${arguments[0]}"]`); return card && {counts: card.querySelector(".job-counts").textContent, backupCounts: card.querySelector(".job-backup-counts").textContent, errors: [...card.querySelectorAll(".job-error-list li")].map((li) => li.textContent), verdict: card.querySelector(".verdict-headline")?.textContent, detail: card.querySelector(".verdict-detail")?.textContent};';
const backupMessage = 'return document.querySelector("#import-backup-message").textContent';

test('an import with a backup destination in the real app', { skip, timeout: 600000 }, async (t) => {
  const home = privateHome();
  const tree = join(home.home, 'card-tree');
  const image = join(home.home, 'card.img');
  const mountPoint = join(home.home, 'TESTCARD');
  makeCardTree(tree, fixtures, { bigFiles: 2, bigBytes: 6 << 20 });
  const cardFiles = walk(tree).map((file) => file.slice(tree.length + 1));
  makeImage(image, tree, 256);
  const disks = {};
  for (const name of ['main', 'pulled', 'backup'])
    disks[name] = { image: join(home.home, `${name}.img`), at: join(home.home, name) };
  for (const d of Object.values(disks)) d.device = disk(d.image, d.at);
  const root = join(disks.main.at, '照片');
  mkdirSync(root);
  mkdirSync(join(disks.main.at, 'other'));
  mkdirSync(join(root, '备份'));
  mkdirSync(join(disks.pulled.at, '照片'));
  mkdirSync(join(disks.backup.at, '照片'));

  const run = await launch(home, { ui, cardMounts: [mountPoint] });
  const { driver } = run;
  const copyOf = (base, file) => join(base, 'e2e', /\.(jpe?g)$/i.test(file) ? 'JPG' : 'RAW', basename(file));
  try {
    await t.test('the card is scanned; the import root and session are set', async () => {
      // The fixtures are stripped camera files, which the decode check rightly calls damaged.
      await driver.runAsync(
        'const done = arguments[arguments.length - 1]; window.__tavrin.preferences.set({ decodeCheck: false }).then(() => done(true), (e) => done(String(e)));',
      );
      mount(image, mountPoint);
      await run.announce(mountPoint);
      await driver.waitFor(
        'the scan to finish',
        'const s = [...document.querySelectorAll(".source")].find(s => s.dataset.source === arguments[0]); return s && s.querySelector(".source-summary").textContent.includes("张")',
        { args: [mountPoint], timeout: 120000 },
      );
      await driver.run(page.type, '#import-root', root);
      await driver.run(page.type, '#import-session', 'e2e');
      assert.equal(await driver.run('return document.querySelector(".two-copies").hidden'), true);
    });

    await t.test('a backup on the main disk, inside the root or on the card is refused at its field', async () => {
      const cases = [
        [join(disks.main.at, 'other'), '备份文件夹与导入总目录在同一块磁盘上，请选择另一块磁盘'],
        [join(root, '备份'), '备份文件夹不能与导入总目录相同或互相包含'],
        [join(mountPoint, 'DCIM'), '备份文件夹不能放在存储卡或来源所在的磁盘上，请选择另一块磁盘'],
        [join(home.home, 'not-connected'), '备份文件夹不存在或硬盘未连接，请重新选择'],
      ];
      for (const [path, refusal] of cases) {
        await driver.run(page.type, '#import-backup', path);
        await driver.waitFor(`the refusal of ${path}`, backupMessage, { accept: (text) => text === refusal });
        assert.equal(await driver.run(startEnabled), false, `${path} keeps the start closed`);
      }
    });

    await t.test(
      'a backup disk pulled before the copies: the main copies are whole, the card is not ready',
      async () => {
        const backupRoot = join(disks.pulled.at, '照片');
        await driver.run(page.type, '#import-backup', backupRoot);
        await driver.waitFor('the backup preview', 'return document.querySelector("#backup-preview").textContent', {
          accept: (text) => text?.includes(join(backupRoot, 'e2e', 'RAW')),
        });
        assert.deepEqual(
          await driver.run(
            'const s = document.querySelector("#require-two-copies"); return [s.checked, document.querySelector(".two-copies").hidden]',
          ),
          [true, false],
          'the switch shows, on, once a backup is set',
        );
        assert.equal(await driver.run(backupMessage), '');
        await driver.waitFor('the start button to allow a start', startEnabled);
        pull(disks.pulled.image, disks.pulled.device);
        await driver.run(page.click, '#start-import');
        const final = await driver.waitFor('the job to end', lastJob, { accept: (job) => job?.ended, timeout: 300000 });
        assert.deepEqual([final.copied, final.errors], [cardFiles.length, []]);
        assert.equal(final.backup.destination, backupRoot);
        assert.equal(final.backup.copied, 0);
        const failedNames = new Set(final.backup.errors.map((line) => line.slice(0, line.indexOf('：'))));
        for (const file of cardFiles) assert.ok(failedNames.has(basename(file)), `${file} is named as failed`);
        const card = await driver.waitFor('the verdict', jobCard, { args: [final.id], accept: (c) => c?.verdict });
        assert.equal(card.verdict, '还不能格式化');
        assert.match(card.detail, /备份不完整：备份中 \d+ 张复制失败/);
        assert.match(card.counts, new RegExp(`^目标 .*：新复制 ${cardFiles.length} 张 · 已导入过 0 张 · 失败 0 张$`));
        assert.match(
          card.backupCounts,
          new RegExp(`^备份 .*：新复制 0 张 · 已导入过 0 张 · 失败 ${cardFiles.length} 张$`),
        );
        assert.ok(card.errors.some((line) => line.startsWith('备份：')));
        for (const file of cardFiles) assert.equal(sha256(copyOf(root, file)), sha256(join(mountPoint, file)), file);

        // With the switch off, one verified copy suffices, and the verdict still says what the backup lacks.
        await driver.run(page.click, '#require-two-copies');
        const relaxed = await driver.waitFor('the verdict without the backup', jobCard, {
          args: [final.id],
          accept: (c) => c?.verdict === '可以格式化',
        });
        assert.match(relaxed.detail, /备份不完整/);
        await driver.run(page.click, '#require-two-copies');
        await driver.waitFor('the verdict waiting again', jobCard, {
          args: [final.id],
          accept: (c) => c?.verdict === '还不能格式化',
        });
      },
    );

    await t.test('a healthy backup disk then takes every copy; the main copies are recognised', async () => {
      const backupRoot = join(disks.backup.at, '照片');
      await driver.run(page.type, '#import-backup', backupRoot);
      await driver.run(page.click, '#select-all');
      await driver.waitFor('the start button to allow a start', startEnabled);
      await driver.run(page.click, '#start-import');
      const final = await driver.waitFor('the second job to end', lastJob, {
        accept: (job) => job?.count === 2 && job.ended,
        timeout: 300000,
      });
      assert.deepEqual([final.copied, final.skipped, final.errors], [0, cardFiles.length, []]);
      assert.deepEqual([final.backup.copied, final.backup.errors], [cardFiles.length, []]);
      const card = await driver.waitFor('the verdict', jobCard, { args: [final.id], accept: (c) => c?.verdict });
      assert.equal(card.verdict, '可以格式化');
      // The evidence named: both folders, with their counts and the time of the check.
      assert.match(
        card.detail,
        new RegExp(
          `^${cardFiles.length} 张照片都已校验并保存在目标文件夹和备份文件夹：.+（${cardFiles.length} 张，\\d\\d:\\d\\d 校验）；.+（${cardFiles.length} 张，\\d\\d:\\d\\d 校验）$`,
        ),
      );
      for (const file of cardFiles) assert.equal(sha256(copyOf(backupRoot, file)), sha256(join(mountPoint, file)));
      for (const base of [root, backupRoot]) {
        const manifest = readFileSync(join(base, 'Tavrin校验清单.sha256'), 'utf8');
        for (const file of cardFiles) assert.ok(manifest.includes(`  ${copyOf('', file)}\n`), `${base}: ${file}`);
      }
      // Kept like the import root, for the next run.
      assert.equal(
        await driver.runAsync(
          'const done = arguments[arguments.length - 1]; window.__tavrin.call("backup-root").then(done, (e) => done(String(e)));',
        ),
        backupRoot,
      );
      // The backup's 复核 buttons show on the open card and wait for 展开 on a folded one, which
      // keeps its one line.
      const onCard = (script) =>
        driver.run(`const c = document.querySelector('.job[data-job="${final.id}"]'); ${script}`);
      const backupButtonsShown = () =>
        onCard('return [...c.querySelectorAll(".verify-backup")].map((b) => b.getClientRects().length > 0);');
      const setFolded = async (wanted) => {
        if ((await onCard('return c.classList.contains("folded");')) !== wanted)
          await onCard('c.querySelector(".job-expand").click(); return true;');
        await driver.waitFor(
          'the card folded or open',
          `return document.querySelector('.job[data-job="${final.id}"]').classList.contains("folded");`,
          { accept: (value) => value === wanted },
        );
      };
      await setFolded(true);
      assert.deepEqual(await backupButtonsShown(), [false, false]);
      await setFolded(false);
      assert.deepEqual(await backupButtonsShown(), [true, true]);
      // 复核 of both destinations at once, from the job's card.
      await driver.run(
        'const b = [...document.querySelectorAll(`.job[data-job="${arguments[0]}"] .verify-button`)].find((b) => b.textContent === "两处都复核"); b.click(); return true;',
        final.id,
      );
      const checks = await driver.waitFor(
        'both verifications to end',
        'const v = [...window.__tavrin.tracker.jobs.values()].filter((j) => j.kind === "verify"); return v.length === 2 && v.every((j) => j.ended) ? v.map((j) => [j.progress.destination, j.progress.verification.intact, j.progress.verification.changed]) : null;',
        { timeout: 120000 },
      );
      assert.deepEqual(checks.map(([folder]) => folder).sort(), [root, backupRoot].sort());
      for (const [folder, intact, changed] of checks) {
        assert.equal(changed, 0, folder);
        assert.ok(intact >= cardFiles.length, `${folder}: ${intact} intact`);
      }
      // 设置 offers the backup root for 复核 beside the import history.
      await driver.run(page.click, '#tab-settings');
      await driver.waitFor(
        'the backup root in the 复核 list',
        'return [...document.querySelectorAll(".verify-folder .verify-path")].map((p) => p.textContent)',
        { accept: (paths) => paths.includes(backupRoot) },
      );
      await driver.run(page.click, '#tab-import');
      const source = await driver.run(
        'const s = [...document.querySelectorAll(".source")].find(s => s.dataset.source === arguments[0]); return s.textContent',
        mountPoint,
      );
      assert.ok(source.includes('可以格式化'), source);
    });
  } finally {
    await run.close();
    unmount(mountPoint);
    for (const d of Object.values(disks)) detach(d.at, d.device);
    home.remove();
  }
});
