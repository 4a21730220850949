// The decode check, the import report and the eject in the real app: two loop-mounted cards
// are imported in one job with the check on and 导入完成后弹出存储卡 on. The card holding a JPEG
// cut short names it, shows no 可以格式化 and stays mounted; the clean card is unmounted through
// GIO and the page says it may be pulled; 详情 opens the report, which names the damaged photo;
// once the photographer has seen the damaged photo, that card may be formatted and is ejected;
// 设置 shows both switches and keeps the check switched off.
//   TAVRIN_APP=build/app/tavrin TAVRIN_UI=build/ui TAVRIN_FIXTURES=… xvfb-run -a node --test tests/ui/decode_check_e2e_test.mjs

import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync, existsSync, copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { privateHome, launch } from './launch.mjs';
import { loopCardSkip, makeImage, mount, unmount } from './card_image.mjs';
import { page } from './webdriver.mjs';

const fixtures = process.env.TAVRIN_FIXTURES;
const ui = process.env.TAVRIN_UI;
const skip = loopCardSkip(fixtures) || (!process.env.TAVRIN_APP && 'ejecting needs the real app');

const mounted = (at) =>
  readFileSync('/proc/self/mounts', 'utf8')
    .split('\n')
    .some((line) => line.split(' ')[1] === at);

// Whole camera files: JPEGs of three bodies, a CRW and a NEF with their sensor data.
function cardTree(tree, { damaged }) {
  const dir = join(tree, 'DCIM', '100CANON');
  mkdirSync(dir, { recursive: true });
  for (const name of ['Canon EOS 1000D.jpg', 'canon-dslr.jpg', 'photo_15.jpg'])
    copyFileSync(join(fixtures, 'jpg', name), join(dir, name.replace(/ /g, '_')));
  copyFileSync(join(fixtures, 'raw', 'CRW.CRW'), join(dir, 'IMG_0001.CRW'));
  copyFileSync(join(fixtures, 'raw', 'sample.nef'), join(dir, 'DSC_0001.NEF'));
  if (damaged) {
    const jpeg = readFileSync(join(fixtures, 'jpg', 'Canon EOS 1000D.jpg'));
    writeFileSync(join(dir, 'IMG_0364.JPG'), jpeg.subarray(0, Math.floor(jpeg.length * 0.6)));
  }
}

const jobState =
  'const jobs = [...window.__tavrin.tracker.jobs.values()]; const j = jobs[jobs.length - 1]; return j ? {ended: j.ended, errors: j.progress.errors, undecodable: j.progress.undecodable || [], report: j.progress.report || null, copied: j.progress.copied} : null;';
const verdictOf =
  'const v = [...document.querySelectorAll(".job .verdict")].find((v) => v.querySelector(".verdict-source").textContent === arguments[0]); return v ? {ok: v.classList.contains("ok"), headline: v.querySelector(".verdict-headline").textContent, detail: v.querySelector(".verdict-detail").textContent, action: v.querySelector(".verdict-action")?.textContent || null} : null;';

test(
  'a damaged photo holds its card back, the report opens, a clean card is ejected',
  { skip, timeout: 600000 },
  async (t) => {
    const home = privateHome();
    const cards = ['DAMAGED', 'CLEAN'].map((label) => ({
      label,
      tree: join(home.home, `tree-${label}`),
      image: join(home.home, `${label}.img`),
      at: join(home.home, label),
    }));
    cardTree(cards[0].tree, { damaged: true });
    cardTree(cards[1].tree, { damaged: false });
    for (const card of cards) makeImage(card.image, card.tree, 64);
    const destination = join(home.home, 'disk');
    mkdirSync(destination, { recursive: true });
    const status = join(home.home, 'status.txt');

    const run = await launch(home, {
      ui,
      cardMounts: cards.map((card) => card.at),
      preferences: { decodeCheck: true, ejectCard: true },
      appArguments: ['--test-status', status],
    });
    const { driver } = run;
    try {
      await t.test('both cards are scanned and imported in one job', async () => {
        for (const card of cards) {
          mount(card.image, card.at);
          await run.announce(card.at);
        }
        await driver.waitFor(
          'both cards scanned',
          'return arguments[0].every((at) => { const s = [...document.querySelectorAll(".source")].find((s) => s.dataset.source === at); return s && s.querySelector(".source-summary").textContent.includes("张"); });',
          { args: [cards.map((card) => card.at)], timeout: 120000 },
        );
        await driver.run(page.click, '#select-all');
        await driver.run(page.type, '#import-root', destination);
        await driver.run(page.type, '#import-session', 'shoot');
        await driver.waitFor(
          'the start button to allow a start',
          'const b = document.querySelector("#start-import"); return Boolean(b && !b.disabled);',
        );
        await driver.run(page.click, '#start-import');
        const final = await driver.waitFor('the job to end', jobState, {
          accept: (job) => job?.ended,
          timeout: 300000,
        });
        assert.equal(final.copied, 11);
        assert.deepEqual(final.errors, ['IMG_0364.JPG 无法完整解码，存储卡上的文件可能已损坏']);
        assert.deepEqual(final.undecodable, [join(cards[0].at, 'DCIM', '100CANON', 'IMG_0364.JPG')]);
      });

      await t.test('the damaged card shows the photo and no 可以格式化, and stays mounted', async () => {
        const verdict = await driver.waitFor('the damaged card’s verdict', verdictOf, { args: ['DAMAGED'] });
        assert.equal(verdict.ok, false);
        assert.equal(verdict.headline, '还不能格式化');
        assert.match(verdict.detail, /1 张无法完整解码.*IMG_0364\.JPG/);
        assert.equal(verdict.action, '我已查看这些照片');
        assert.ok(mounted(cards[0].at), 'a card that may not be formatted is not ejected');
        const badge = await driver.run(
          'const s = [...document.querySelectorAll(".source")].find((s) => s.dataset.source === arguments[0]); return s.querySelector(".verdict-badge").textContent;',
          cards[0].at,
        );
        assert.equal(badge, '还不能格式化');
      });

      await t.test('the clean card is unmounted through GIO, and the page says it may be pulled', async () => {
        await driver.waitFor('the clean card unmounted', 'return true;', {
          accept: () => !mounted(cards[1].at),
          timeout: 60000,
        });
        const verdict = await driver.waitFor('the clean card’s verdict to say it was ejected', verdictOf, {
          args: ['CLEAN'],
          accept: (v) => v?.detail.includes('已弹出，可以拔出存储卡'),
        });
        assert.equal(verdict.headline, '可以格式化');
        assert.match(readFileSync(status, 'utf8'), new RegExp(`\\tejected\\t${cards[1].at}\\n`));
      });

      await t.test('详情 opens the report, which names the damaged photo', async () => {
        const { report } = await driver.run(jobState);
        assert.ok(report?.startsWith(join(destination, 'Tavrin导入报告-')), report);
        await driver.run(page.click, '.job .job-report');
        await driver.waitFor('the report opened', 'return true;', {
          accept: () => existsSync(status) && readFileSync(status, 'utf8').includes(`\topen-document\t${report}\n`),
        });
        const html = readFileSync(report, 'utf8');
        for (const expected of [
          'DAMAGED',
          'CLEAN',
          'IMG_0364.JPG：文件提前结束',
          '1 张无法完整解码',
          'Canon EOS 1000D',
        ])
          assert.ok(html.includes(expected), expected);
      });

      await t.test('once the damaged photo was seen, its card may be formatted and is ejected', async () => {
        await driver.run(page.click, '.job .verdict-action');
        const verdict = await driver.waitFor('the damaged card’s verdict', verdictOf, {
          args: ['DAMAGED'],
          accept: (v) => v?.ok,
        });
        assert.equal(verdict.headline, '可以格式化');
        await driver.waitFor('the card unmounted', 'return true;', {
          accept: () => !mounted(cards[0].at),
          timeout: 60000,
        });
      });

      await t.test('设置 shows both switches, and switching the check off is kept by the page', async () => {
        await driver.run(page.click, '#tab-settings');
        const checked =
          'return [document.querySelector("#pref-decode-check").checked, document.querySelector("#pref-eject-card").checked];';
        assert.deepEqual(await driver.run(checked), [true, true]);
        await driver.run(page.click, '#pref-decode-check');
        await driver.waitFor('the switch saved', 'return window.__tavrin.preferences.get("decodeCheck")', {
          accept: (on) => on === false,
        });
        await driver.run(page.click, '#tab-import');
      });
    } finally {
      await run.close();
      for (const card of cards) unmount(card.at);
      home.remove();
    }
  },
);
