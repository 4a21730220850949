// The import screen in the real app, end to end: a loop-mounted card appears, is scanned,
// imported with progress and verified by SHA-256 here; a second import recognises every
// photo; a refusal shows at its field; a stop ends a job as stopped.
//   TAVRIN_APP=build/app/tavrin TAVRIN_UI=build/ui TAVRIN_FIXTURES=… xvfb-run -a node --test tests/ui/import_e2e_test.mjs

import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync, mkdirSync, existsSync } from 'node:fs';
import { join, basename } from 'node:path';
import { privateHome, launch } from './launch.mjs';
import { makeCardTree, makeImage, mount, unmount } from './card_image.mjs';
import { page } from './webdriver.mjs';

const fixtures = process.env.TAVRIN_FIXTURES;
const ui = process.env.TAVRIN_UI;
const skip = !fixtures || !existsSync(fixtures) ? 'no camera fixtures' : process.getuid?.() !== 0 ? 'needs root for the loop mount' : false;

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory() ? walk(join(dir, entry.name)) : [join(dir, entry.name)]));
}

// The job the page follows, as the page's tracker knows it (newest first).
const lastJob = 'const jobs = [...window.__tavrin.tracker.jobs.values()]; const j = jobs[jobs.length - 1]; return j ? {id: j.id, ended: j.ended, done: j.progress.done, total: j.progress.total, copied: j.progress.copied, skipped: j.progress.skipped, errors: j.progress.errors, cancelled: j.progress.cancelled, current: j.progress.current, count: jobs.length} : null;';

test('import of a card in the real app', { skip, timeout: 600000 }, async (t) => {
  const home = privateHome();
  const tree = join(home.home, 'card-tree');
  const image = join(home.home, 'card.img');
  const mountPoint = join(home.home, 'TESTCARD');
  const destination = join(home.home, 'disk', '照片');
  mkdirSync(destination, { recursive: true });
  makeCardTree(tree, fixtures, { bigFiles: 3 });
  const cardFiles = walk(tree).map((file) => file.slice(tree.length + 1));
  makeImage(image, tree, 256);

  const run = await launch(home, { ui, cardMounts: [mountPoint] });
  const { driver } = run;
  try {
    await t.test('an inserted card appears as a source and is scanned', async () => {
      mount(image, mountPoint);
      await run.announce(mountPoint);
      await driver.waitFor('the card as a source', 'return [...document.querySelectorAll(".source")].some(s => s.dataset.source === arguments[0])', { args: [mountPoint] });
      const summary = await driver.waitFor('the scan to finish', 'const s = [...document.querySelectorAll(".source")].find(s => s.dataset.source === arguments[0]); return s && s.querySelector(".source-summary").textContent.includes("张") ? s.querySelector(".source-summary").textContent : null', { args: [mountPoint], timeout: 120000 });
      assert.match(summary, new RegExp(`^${cardFiles.length} 张`));
    });

    await t.test('all selected; destinations on the card or on a missing disk are refused at their field', async () => {
      await driver.run(page.click, '#select-none');
      assert.match(await driver.run(page.text, '.selection-count'), /^已选 0 \//);
      await driver.run(page.click, '#select-all');
      assert.match(await driver.run(page.text, '.selection-count'), new RegExp(`^已选 ${cardFiles.length} / ${cardFiles.length}`));
      await driver.run(page.type, '#import-root', mountPoint);
      await driver.run(page.type, '#import-session', 'e2e');
      const rootMessage = 'return document.querySelector("#import-root-message").textContent';
      await driver.waitFor('the page\'s refusal of the card as destination', rootMessage, { accept: (text) => text === '导入总目录不能与存储卡来源目录相同或互相包含，请选择另一块磁盘上的文件夹' });
      // The native side's own refusal, through "start": the disk is not connected.
      await driver.run(page.type, '#import-root', join(home.home, 'unplugged-disk'));
      await driver.waitFor('"save-import-root" refused', rootMessage, { accept: (text) => text === '请选择可用的导入总文件夹' });
      await driver.run(page.click, '#start-import');
      await driver.waitFor('the native refusal under the root field', rootMessage, { accept: (text) => text === '默认导入文件夹不存在或硬盘未连接，请重新选择' });
      assert.equal(await driver.run(lastJob), null);
    });

    await t.test('the import moves, ends with 可以格式化, and every copy matches its source', async () => {
      await driver.run(page.type, '#import-root', destination);
      await driver.waitFor('the preview of the RAW folder', 'return document.querySelector("#import-preview").textContent.includes(arguments[0])', { args: [join(destination, 'e2e', 'RAW')] });
      await driver.run(page.key, '#photo-list', 'Enter'); // Enter in the list starts the import
      const seen = new Set();
      const final = await driver.waitFor('the job to end', lastJob, {
        accept: (job) => {
          if (job) seen.add(job.done);
          return job?.ended;
        },
        timeout: 300000,
      });
      assert.ok(seen.size >= 2, `progress seen at ${[...seen]}`);
      assert.deepEqual([final.copied, final.skipped, final.errors], [cardFiles.length, 0, []]);
      const verdict = await driver.waitFor('the verdict', 'return document.querySelector(".job .verdict.ok .verdict-headline")?.textContent');
      assert.equal(verdict, '可以格式化');
      for (const file of cardFiles) {
        const kind = /\.(jpe?g)$/i.test(file) ? 'JPG' : 'RAW';
        const copy = join(destination, 'e2e', kind, basename(file));
        assert.equal(sha256(copy), sha256(join(mountPoint, file)), file);
      }
      assert.equal(walk(join(destination, 'e2e')).length, cardFiles.length);
    });

    await t.test('a second import of the card recognises every photo', async () => {
      assert.match(await driver.run(page.text, '.selection-count'), /^已选 0 \//, 'imported photos leave the selection');
      await driver.run(page.click, '#select-all');
      await driver.run(page.click, '#start-import');
      const final = await driver.waitFor('the second job to end', lastJob, { accept: (job) => job?.count === 2 && job.ended, timeout: 300000 });
      assert.deepEqual([final.copied, final.skipped, final.errors], [0, cardFiles.length, []]);
    });

    await t.test('a stop ends the job as stopped', async () => {
      await driver.run(page.type, '#import-session', 'e2e-stop');
      await driver.run(page.click, '#select-all');
      await driver.run(page.click, '#start-import');
      await driver.waitFor('the third job', lastJob, { accept: (job) => job?.count === 3 });
      await driver.run(page.click, '.job[data-state="running"] .job-actions button');
      const final = await driver.waitFor('the stopped job', lastJob, { accept: (job) => job?.count === 3 && job.ended, timeout: 300000 });
      assert.equal(final.cancelled, true);
      assert.ok(final.done < final.total, `done ${final.done} of ${final.total}`);
      assert.equal(final.current, '已停止，可重新执行以跳过已校验的文件');
      assert.equal(await driver.run('return document.querySelector(".job").dataset.state'), 'stopped');
    });

    await t.test('two imports run at once, to two disks, and both verify', async () => {
      const backups = [join(home.home, 'backup-a'), join(home.home, 'backup-b')];
      for (const backup of backups) {
        mkdirSync(backup);
        await driver.run(page.type, '#import-root', backup);
        await driver.run(page.type, '#import-session', 'e2e');
        await driver.run(page.click, '#select-all');
        await driver.run(page.click, '#start-import');
        await driver.waitFor('the job to start', 'return window.__tavrin.tracker.jobs.size', { accept: (n) => n >= 4 + backups.indexOf(backup) });
      }
      let together = 0;
      await driver.waitFor('both jobs to end', 'return window.__tavrin.tracker.running().length', {
        accept: (n) => {
          together = Math.max(together, n);
          return n === 0;
        },
        timeout: 300000,
      });
      assert.equal(together, 2, 'two jobs seen running together');
      const ends = await driver.run('return [...window.__tavrin.tracker.jobs.values()].slice(-2).map(j => [j.progress.copied, j.progress.errors.length, j.progress.cancelled])');
      assert.deepEqual(ends, [[cardFiles.length, 0, false], [cardFiles.length, 0, false]]);
      for (const backup of backups) assert.equal(walk(join(backup, 'e2e')).length, cardFiles.length);
    });
  } finally {
    await run.close();
    unmount(mountPoint);
    home.remove();
  }
});
