// What 可以格式化 rests on, in the real app: a card pulled in the middle of an import ends its
// job with one message and shows as removed, and put back it imports the rest with quick
// skips; a card holding an XMP sidecar and a voice note shows them left behind and is not
// declared safe until the sidecar is imported and the note left on purpose.
//   TAVRIN_APP=build/app/tavrin TAVRIN_UI=build/ui TAVRIN_FIXTURES=… xvfb-run -a node --test tests/ui/verdict_e2e_test.mjs

import test from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { privateHome, launch } from './launch.mjs';
import { loopCardSkip, makeCardTree, makeImage, mount, unmount } from './card_image.mjs';
import { page } from './webdriver.mjs';
import { sha256 } from './file_tree.mjs';
import { clickButton } from './page_steps.mjs';

const fixtures = process.env.TAVRIN_FIXTURES;
const ui = process.env.TAVRIN_UI;
const skip = loopCardSkip(fixtures);

const lastJob =
  'const jobs = [...window.__tavrin.tracker.jobs.values()]; const j = jobs[jobs.length - 1]; const card = j && document.querySelector(`.job[data-job="${j.id}"]`); return j ? {ended: j.ended, done: j.progress.done, total: j.progress.total, copied: j.progress.copied, skipped: j.progress.skipped, errors: j.progress.errors, count: jobs.length, state: card?.querySelector(".job-state")?.textContent, phase: card?.querySelector(".job-phase")?.textContent} : null;';
const startEnabled =
  'const button = document.querySelector("#start-import"); return Boolean(button && !button.disabled);';
const source = (mountPoint) => `document.querySelector('.source[data-source="${mountPoint}"]')`;
const verdictOf = (mountPoint) =>
  `const s = ${source(mountPoint)}; const v = s?.querySelector(".source-verdict"); return v && !v.hidden ? {badge: v.querySelector(".verdict-badge")?.textContent, line: v.querySelector(".verdict-line")?.textContent, detail: v.title, actions: [...v.querySelectorAll(".verdict-action")].map((b) => b.textContent)} : null;`;

test('the verdict in the real app', { skip, timeout: 600000 }, async (t) => {
  const home = privateHome();
  const pulledCard = join(home.home, 'PULLCARD');
  const xmpCard = join(home.home, 'XMPCARD');
  const destination = join(home.home, 'disk');
  mkdirSync(destination, { recursive: true });

  const run = await launch(home, { ui, cardMounts: [pulledCard, xmpCard] });
  const { driver } = run;
  const scanCard = async (mountPoint) => {
    await run.announce(mountPoint);
    await driver.waitFor(
      'the scan and the look for files left behind',
      `const s = ${source(mountPoint)}; return s && s.querySelector(".source-summary").textContent.includes("张") && !s.querySelector(".source-verdict.pending");`,
      { timeout: 120000 },
    );
  };
  const startImport = async (session) => {
    await driver.run(page.type, '#import-root', destination);
    await driver.run(page.type, '#import-session', session);
    await driver.waitFor('the start button to allow a start', startEnabled);
    await driver.run(page.click, '#start-import');
  };
  try {
    await t.test('a card pulled mid-import ends its job with one message and shows as removed', async () => {
      const tree = join(home.home, 'pull-tree');
      const image = join(home.home, 'pull.img');
      // Large enough that the job is still copying when the page has seen two photos done.
      makeCardTree(tree, fixtures, { bigFiles: 100, bigBytes: 8 << 20 });
      makeImage(image, tree, 1100);
      mount(image, pulledCard);
      await scanCard(pulledCard);
      await startImport('pulled');
      await driver.waitFor('a few photos copied', lastJob, { accept: (job) => job && job.done >= 2, timeout: 120000 });
      unmount(pulledCard); // lazily, as a desktop does when a card goes
      const ended = await driver.waitFor('the job to end', lastJob, { accept: (job) => job?.ended, timeout: 120000 });
      assert.ok(ended.done < ended.total, `done ${ended.done} of ${ended.total}`);
      assert.equal(ended.errors.length, 1, ended.errors.join('\n'));
      assert.equal(
        ended.errors[0],
        `存储卡已移除：PULLCARD（${pulledCard}）。已完成 ${ended.done} 张，未完成 ${ended.total - ended.done} 张；重新插入后再次导入，已校验的照片会快速跳过`,
      );
      assert.equal(ended.state, '存储卡已移除');
      assert.equal(ended.phase, ended.errors[0]);
      const gone = await driver.run(
        `const s = ${source(pulledCard)}; return {gone: s.classList.contains("gone"), text: s.querySelector(".source-gone").textContent};`,
      );
      assert.equal(gone.gone, true);
      assert.match(gone.text, /^已拔出或无法读取/);
      const refusal = await driver.run('return document.querySelector("#start-import").disabled');
      assert.equal(refusal, true, '开始导入 waits while the card is gone');

      // Put back: the rest is imported, what was verified is skipped quickly.
      mount(image, pulledCard);
      await run.announce(pulledCard);
      await driver.waitFor('the card back', `return !${source(pulledCard)}.classList.contains("gone")`, {
        timeout: 60000,
      });
      await scanCard(pulledCard);
      await driver.waitFor('the start button to allow a start', startEnabled, { timeout: 60000 });
      await driver.run(page.click, '#start-import');
      const resumed = await driver.waitFor('the second job to end', lastJob, {
        accept: (job) => job?.count === 2 && job.ended,
        timeout: 300000,
      });
      // The decode check (another look at the copies) may name photos of its own.
      assert.deepEqual(
        resumed.errors.filter((line) => !line.endsWith('无法完整解码，存储卡上的文件可能已损坏')),
        [],
      );
      assert.ok(resumed.skipped >= ended.done, `skipped ${resumed.skipped}, done before ${ended.done}`);
      assert.equal(resumed.copied + resumed.skipped, resumed.total);
      unmount(pulledCard);
    });

    await t.test('an XMP sidecar and a voice note are left behind and hold 可以格式化 back until handled', async () => {
      const tree = join(home.home, 'xmp-tree');
      const folder = join(tree, 'DCIM', '100TEST');
      mkdirSync(folder, { recursive: true });
      copyFileSync(join(fixtures, 'jpg', 'Canon EOS 7D.jpg'), join(folder, 'IMG_0001.JPG')); // EXIF past 11,000 bytes
      copyFileSync(join(fixtures, 'jpg', 'Nikon_D70.jpg'), join(folder, 'IMG_0002.JPG'));
      writeFileSync(
        join(folder, 'IMG_0001.xmp'),
        '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="5"/></rdf:RDF></x:xmpmeta>\n',
      );
      writeFileSync(join(folder, 'MEMO0001.WAV'), Buffer.alloc(44100, 7));
      const image = join(home.home, 'xmp.img');
      makeImage(image, tree, 64);
      mount(image, xmpCard);
      await scanCard(xmpCard);
      await startImport('xmp');
      await driver.waitFor('the import to end', lastJob, { accept: (job) => job?.count === 3 && job.ended });
      let verdict = await driver.waitFor('the verdict', verdictOf(xmpCard), { accept: (v) => v?.badge });
      assert.equal(verdict.badge, '还不能格式化');
      assert.equal(verdict.line, '1 个 XMP 未导入 · 另有 1 个文件留在卡上');
      assert.match(verdict.detail, /IMG_0001\.xmp/);
      assert.match(verdict.detail, /MEMO0001\.WAV/);
      assert.deepEqual(verdict.actions, ['导入这些 XMP', '这些文件不用导入']);

      await clickButton(driver, `.source[data-source="${xmpCard}"] .source-verdict`, '导入这些 XMP');
      await driver.waitFor('the sidecar import to end', lastJob, { accept: (job) => job?.count === 4 && job.ended });
      const copy = join(destination, 'xmp', 'JPG', 'IMG_0001.xmp');
      assert.ok(existsSync(copy), 'the sidecar beside its photo');
      assert.deepEqual(readFileSync(copy), readFileSync(join(xmpCard, 'DCIM', '100TEST', 'IMG_0001.xmp')));
      verdict = await driver.waitFor('the verdict after the sidecar', verdictOf(xmpCard), {
        accept: (v) => v?.line === '另有 1 个文件留在卡上',
      });
      assert.equal(verdict.badge, '还不能格式化');

      await clickButton(driver, `.source[data-source="${xmpCard}"] .source-verdict`, '这些文件不用导入');
      verdict = await driver.waitFor('可以格式化', verdictOf(xmpCard), { accept: (v) => v?.badge === '可以格式化' });
      assert.match(verdict.line, /^2 张都已校验保存/);
    });

    await t.test(
      "a copy damaged in its EXIF is named, never certified, and the card's bytes are saved beside it",
      async () => {
        const copy = join(destination, 'xmp', 'JPG', 'IMG_0001.JPG');
        const original = join(xmpCard, 'DCIM', '100TEST', 'IMG_0001.JPG');
        const bytes = readFileSync(copy);
        bytes[5000] ^= 0x20;
        writeFileSync(copy, bytes);
        const manifest = join(destination, 'Tavrin校验清单.sha256');
        const line = readFileSync(manifest, 'utf8')
          .split('\n')
          .find((l) => l.endsWith('  xmp/JPG/IMG_0001.JPG'));
        assert.ok(line?.startsWith(sha256(original)), "the manifest holds the card's digest");

        // The pulled card is out: the list shows this card alone, and all of it is chosen.
        await driver.run(page.click, `.source[data-source="${xmpCard}"] .source-open`);
        await driver.run(page.click, '#select-none');
        await driver.run(page.click, '#select-all');
        await startImport('xmp');
        const again = await driver.waitFor('the re-import to end', lastJob, {
          accept: (job) => job?.count === 5 && job.ended,
        });
        assert.deepEqual([again.copied, again.skipped], [0, 2]);
        assert.deepEqual(
          await driver.run('const j = [...window.__tavrin.tracker.jobs.values()].pop(); return j.progress.imageOnly;'),
          [{ source: original, copy }],
        );
        const named = await driver.waitFor('the verdict naming the photo', verdictOf(xmpCard), {
          accept: (v) => v?.badge === '还不能格式化',
        });
        assert.equal(named.line, '1 张副本与卡上文件不同');
        assert.match(named.detail, /IMG_0001\.JPG/);
        assert.ok(readFileSync(manifest, 'utf8').includes(line), 'the line is kept');

        // 复核 of the folder names the damaged copy.
        await driver.run(page.click, '.job[data-state] .verify-button');
        const verification = await driver.waitFor(
          'the verification',
          'const j = [...window.__tavrin.tracker.jobs.values()].filter((j) => j.kind === "verify").pop(); return j?.ended ? j.progress.verification : null;',
          { timeout: 120000 },
        );
        assert.deepEqual(verification.changedFiles, [copy]);

        await clickButton(driver, `.source[data-source="${xmpCard}"] .source-verdict`, '另存卡上原文件');
        await driver.waitFor("the card's bytes saved", lastJob, { accept: (job) => job?.count === 7 && job.ended });
        const beside = join(destination, 'xmp', 'JPG', '同名文件', 'IMG_0001.JPG');
        assert.equal(sha256(beside), sha256(original));
        const ok = await driver.waitFor('可以格式化 again', verdictOf(xmpCard), {
          accept: (v) => v?.badge === '可以格式化',
        });
        assert.match(ok.line, /^2 张都已校验保存/);
      },
    );
  } finally {
    await run.close();
    unmount(pulledCard);
    unmount(xmpCard);
    home.remove();
  }
});
