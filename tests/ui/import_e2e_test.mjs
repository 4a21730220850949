// The import screen in the real app, end to end: a loop-mounted card appears, is scanned,
// imported with progress and verified by SHA-256 here; its destination is offered next time;
// a second import recognises every photo; a refusal shows at its field; a stop ends a job as
// stopped; two imports run at once with the card read again; 复核 finds a damaged photo.
//   TAVRIN_APP=build/app/tavrin TAVRIN_UI=build/ui TAVRIN_FIXTURES=… xvfb-run -a node --test tests/ui/import_e2e_test.mjs

import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, basename } from 'node:path';
import { privateHome, launch } from './launch.mjs';
import { loopCardSkip, makeCardTree, makeImage, mount, unmount } from './card_image.mjs';
import { page } from './webdriver.mjs';
import { sha256, walk } from './file_tree.mjs';

const fixtures = process.env.TAVRIN_FIXTURES;
const ui = process.env.TAVRIN_UI;
const skip = loopCardSkip(fixtures);

// The job the page follows, as the page's tracker knows it (newest first).
// The plan follows a change of selection or folder on a timer: click start once it allows it.
const startEnabled =
  'const button = document.querySelector("#start-import"); return Boolean(button && !button.disabled);';

const lastJob =
  'const jobs = [...window.__tavrin.tracker.jobs.values()]; const j = jobs[jobs.length - 1]; return j ? {id: j.id, ended: j.ended, done: j.progress.done, total: j.progress.total, copied: j.progress.copied, skipped: j.progress.skipped, errors: j.progress.errors, cancelled: j.progress.cancelled, current: j.progress.current, count: jobs.length} : null;';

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
  const startImport = async () => {
    await driver.waitFor('the start button to allow a start', startEnabled);
    await driver.run(page.click, '#start-import');
  };
  let firstJob = null;
  try {
    await t.test('an inserted card appears as a source and is scanned', async () => {
      mount(image, mountPoint);
      await run.announce(mountPoint);
      await driver.waitFor(
        'the card as a source',
        'return [...document.querySelectorAll(".source")].some(s => s.dataset.source === arguments[0])',
        { args: [mountPoint] },
      );
      const summary = await driver.waitFor(
        'the scan to finish',
        'const s = [...document.querySelectorAll(".source")].find(s => s.dataset.source === arguments[0]); return s && s.querySelector(".source-summary").textContent.includes("张") ? s.querySelector(".source-summary").textContent : null',
        { args: [mountPoint], timeout: 120000 },
      );
      assert.match(summary, new RegExp(`^${cardFiles.length} 张`));
    });

    await t.test('all selected; destinations on the card or on a missing disk are refused at their field', async () => {
      await driver.run(page.click, '#select-none');
      assert.match(await driver.run(page.text, '.selection-count'), /^已选 0 \//);
      await driver.run(page.click, '#select-all');
      assert.match(
        await driver.run(page.text, '.selection-count'),
        new RegExp(`^已选 ${cardFiles.length} / ${cardFiles.length}`),
      );
      await driver.run(page.type, '#import-root', mountPoint);
      await driver.run(page.type, '#import-session', 'e2e');
      const rootMessage = 'return document.querySelector("#import-root-message").textContent';
      await driver.waitFor("the page's refusal of the card as destination", rootMessage, {
        accept: (text) => text === '导入总目录不能与存储卡来源目录相同或互相包含，请选择另一块磁盘上的文件夹',
      });
      // The native side's own refusal, through "start": the disk is not connected.
      await driver.run(page.type, '#import-root', join(home.home, 'unplugged-disk'));
      await driver.waitFor('"save-import-root" refused', rootMessage, {
        accept: (text) => text === '请选择可用的导入总文件夹',
      });
      await driver.run(page.click, '#start-import');
      await driver.waitFor('the native refusal under the root field', rootMessage, {
        accept: (text) => text === '默认导入文件夹不存在或硬盘未连接，请重新选择',
      });
      assert.equal(await driver.run(lastJob), null);
    });

    await t.test('the import moves, ends with 可以格式化, and every copy matches its source', async () => {
      await driver.run(page.type, '#import-root', destination);
      await driver.waitFor(
        'the preview of the RAW folder',
        'return document.querySelector("#import-preview").textContent.includes(arguments[0])',
        { args: [join(destination, 'e2e', 'RAW')] },
      );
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
      const verdict = await driver.waitFor(
        'the verdict',
        'return document.querySelector(".job .verdict.ok .verdict-headline")?.textContent',
      );
      assert.equal(verdict, '可以格式化');
      // The ended card is one line with its outcome, and opens again on request.
      const card =
        'const card = document.querySelector(".job"); return {folded: card.classList.contains("folded"), brief: card.querySelector(".job-brief").textContent, height: card.getBoundingClientRect().height, verdictShown: card.querySelector(".verdict").getClientRects().length > 0};';
      const folded = await driver.run(card);
      assert.deepEqual(
        [folded.folded, folded.verdictShown, folded.brief],
        [true, false, `可以格式化 · 新复制 ${cardFiles.length} 张 · 已导入过 0 张 · 失败 0 张`],
      );
      assert.ok(folded.height < 50, `a folded card is ${folded.height}px high`);
      await driver.run(page.click, '.job .job-expand');
      const opened = await driver.run(card);
      assert.deepEqual([opened.folded, opened.verdictShown], [false, true]);
      await driver.run(page.click, '.job .job-expand');
      assert.equal((await driver.run(card)).folded, true);
      for (const file of cardFiles) {
        const kind = /\.(jpe?g)$/i.test(file) ? 'JPG' : 'RAW';
        const copy = join(destination, 'e2e', kind, basename(file));
        assert.equal(sha256(copy), sha256(join(mountPoint, file)), file);
      }
      assert.equal(walk(join(destination, 'e2e')).length, cardFiles.length);
      firstJob = final.id;
    });

    await t.test('the destination is offered as a recent destination', async () => {
      // Kept by the page: a relative-path import gives the native side no destination map.
      assert.deepEqual(
        await driver.runAsync(
          'const done = arguments[arguments.length - 1]; window.__tavrin.call("import-recent").then(done, (e) => done(String(e)));',
        ),
        {},
      );
      const offered = await driver.waitFor(
        'the recent choice',
        'return [...document.querySelectorAll("#view-import .recent-choice")].map((b) => [b.textContent, b.title])',
        { accept: (list) => list.length > 0 },
      );
      assert.deepEqual(offered, [['e2e', join(destination, 'e2e')]]);
      await driver.run(page.type, '#import-session', 'elsewhere');
      await driver.run(page.click, '#view-import .recent-choice');
      assert.deepEqual(
        await driver.run(
          'return [document.querySelector("#import-root").value, document.querySelector("#import-session").value]',
        ),
        [destination, 'e2e'],
      );
    });

    await t.test('a second import of the card recognises every photo', async () => {
      assert.match(
        await driver.run(page.text, '.selection-count'),
        /^已选 0 \//,
        'imported photos leave the selection',
      );
      await driver.run(page.click, '#select-all');
      await startImport();
      const final = await driver.waitFor('the second job to end', lastJob, {
        accept: (job) => job?.count === 2 && job.ended,
        timeout: 300000,
      });
      assert.deepEqual([final.copied, final.skipped, final.errors], [0, cardFiles.length, []]);
    });

    await t.test('a stop ends the job as stopped', async () => {
      // Another disk: under the same root every photo is recognised wherever it was put.
      const stopRoot = join(home.home, 'disk-stop');
      mkdirSync(stopRoot);
      await driver.run(page.type, '#import-root', stopRoot);
      await driver.run(page.type, '#import-session', 'e2e-stop');
      await driver.run(page.click, '#select-all');
      await startImport();
      await driver.waitFor('the third job', lastJob, { accept: (job) => job?.count === 3 });
      await driver.run(page.click, '.job[data-state="running"] .job-actions button');
      const final = await driver.waitFor('the stopped job', lastJob, {
        accept: (job) => job?.count === 3 && job.ended,
        timeout: 300000,
      });
      assert.equal(final.cancelled, true);
      assert.ok(final.done < final.total, `done ${final.done} of ${final.total}`);
      assert.equal(final.current, '已停止，可重新执行以跳过已校验的文件');
      assert.equal(await driver.run('return document.querySelector(".job").dataset.state'), 'stopped');
    });

    await t.test('two imports run at once, to two disks, both reading the card again, and both verify', async () => {
      // The re-read switch of 设置, kept by the page and sent with "start".
      await driver.run(page.click, '#tab-settings');
      await driver.run(page.click, '#pref-verify-source');
      await driver.waitFor('the switch saved', 'return window.__tavrin.preferences.get("verifySource")', {
        accept: (on) => on === true,
      });
      await driver.run(page.click, '#tab-import');
      await driver.run(`
        const tracker = window.__tavrin.tracker;
        const call = tracker.call;
        window.__starts = [];
        tracker.call = (command, args) => { if (command === 'start') window.__starts.push(args.verifySource); return call(command, args); };
        return true;`);
      const backups = [join(home.home, 'backup-a'), join(home.home, 'backup-b')];
      for (const backup of backups) {
        mkdirSync(backup);
        await driver.run(page.type, '#import-root', backup);
        await driver.run(page.type, '#import-session', 'e2e');
        await driver.run(page.click, '#select-all');
        await startImport();
        await driver.waitFor('the job to start', 'return window.__tavrin.tracker.jobs.size', {
          accept: (n) => n >= 4 + backups.indexOf(backup),
        });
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
      const ends = await driver.run(
        'return [...window.__tavrin.tracker.jobs.values()].slice(-2).map(j => [j.progress.copied, j.progress.errors.length, j.progress.cancelled])',
      );
      assert.deepEqual(ends, [
        [cardFiles.length, 0, false],
        [cardFiles.length, 0, false],
      ]);
      for (const backup of backups) assert.equal(walk(join(backup, 'e2e')).length, cardFiles.length);
      assert.deepEqual(await driver.run('return window.__starts'), [true, true]);
      const stored = await driver.runAsync(
        'const done = arguments[arguments.length - 1]; window.__tavrin.call("preferences").then(done, (e) => done(String(e)));',
      );
      assert.equal('verifySource' in stored, false, 'the native preferences keep their ten keys');
    });

    // A verification follows the job list, so it comes after the tests that count the imports.
    await t.test('复核 of the destination: all intact, then one damaged photo found from 设置', async () => {
      const verification =
        'const jobs = [...window.__tavrin.tracker.jobs.values()].filter((j) => j.kind === "verify"); const j = jobs[jobs.length - 1]; const card = j && document.querySelector(`.job[data-job="${j.id}"]`); return j ? {ended: j.ended, count: jobs.length, state: card?.dataset.state, phase: card?.querySelector(".job-phase").textContent, folded: card?.classList.contains("folded"), brief: card?.querySelector(".job-brief").textContent, groups: [...(card?.querySelectorAll(".verify-group") || [])].map((g) => [g.querySelector("summary").textContent, [...g.querySelectorAll("li")].map((li) => li.textContent)])} : null;';
      await driver.run(page.click, `.job[data-job="${firstJob}"] .verify-button`);
      const intact = await driver.waitFor('the verification to end', verification, {
        accept: (v) => v?.ended,
        timeout: 120000,
      });
      assert.equal(intact.state, 'done');
      assert.match(intact.phase, /^全部完好：\d+ 张照片与校验清单一致$/);
      assert.deepEqual(intact.groups, []);
      assert.equal(intact.folded, true);
      assert.match(intact.brief, /^完好 \d+ 张$/);

      const damaged = join(destination, 'e2e', 'RAW', basename(cardFiles.find((file) => !/\.jpe?g$/i.test(file))));
      const bytes = readFileSync(damaged);
      bytes[bytes.length >> 1] ^= 0xff;
      writeFileSync(damaged, bytes);
      await driver.run(page.click, '#tab-settings');
      await driver.waitFor(
        'the import root in the history',
        'return [...document.querySelectorAll(".verify-folder .verify-path")].map((p) => p.textContent)',
        { accept: (paths) => paths.includes(destination) },
      );
      await driver.run(
        'const row = [...document.querySelectorAll(".verify-folder")].find((r) => r.querySelector(".verify-path").textContent === arguments[0]); row.querySelector("button").click(); return true;',
        destination,
      );
      const found = await driver.waitFor('the second verification to end', verification, {
        accept: (v) => v?.count === 2 && v.ended,
        timeout: 120000,
      });
      assert.equal(found.state, 'failed');
      assert.equal(found.phase, '发现问题，请用备份恢复下列照片');
      assert.deepEqual(found.groups, [['内容已改变 1 张', [damaged.slice(destination.length + 1)]]]);
      assert.match(found.brief, /^完好 \d+ 张 · 内容已改变 1 张$/);
    });
  } finally {
    await run.close();
    unmount(mountPoint);
    home.remove();
  }
});
