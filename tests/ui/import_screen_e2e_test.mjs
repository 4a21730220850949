// The import screen as a photographer meets it, in the real app: the filter and the start
// button agree on what is imported; 开始导入 waits, saying why, while a job writes where it
// would, and when its card was pulled, and a stale refusal goes; imported photos carry a mark
// and a filter; each card keeps its verdict as a badge; at the default window with two job
// cards open the destination and the next action stay in view, and the smallest window is
// enforced; Ctrl+A and a shift-click choose photos, never page text; every control shows its
// focus. Real keys and clicks come from xdotool on the X display.
//   TAVRIN_APP=build/app/tavrin TAVRIN_UI=build/ui TAVRIN_FIXTURES=… xvfb-run -a node --test tests/ui/import_screen_e2e_test.mjs

import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, renameSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { privateHome, launch } from './launch.mjs';
import { makeCardTree } from './card_image.mjs';
import { page } from './webdriver.mjs';

const fixtures = process.env.TAVRIN_FIXTURES;
const skip =
  !fixtures || !existsSync(fixtures) ? 'no camera fixtures' : !process.env.TAVRIN_APP ? 'needs the app' : false;

const photoName = /\.(cr2|cr3|crw|nef|nrw|arw|raf|rw2|orf|pef|dng|mrw|x3f|iiq|jpe?g)$/i;
const isRaw = (name) => !/\.jpe?g$/i.test(name);
function cardPhotos(root) {
  return readdirSync(root, { recursive: true })
    .map(String)
    .filter((path) => photoName.test(path));
}

// Whether the element is drawn whole where the user sees it: inside the window and every
// scrolling box around it, and not covered (the start area sits over the form it follows).
const shownWhole = `
  const el = document.querySelector(arguments[0]);
  if (!el || el.getClientRects().length === 0) return false;
  const r = el.getBoundingClientRect();
  for (let a = el.parentElement; a; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const c = a.getBoundingClientRect();
    if (r.left < c.left - 1 || r.right > c.right + 1 || r.top < c.top - 1 || r.bottom > c.bottom + 1) return false;
  }
  if (r.left < 0 || r.top < 0 || r.right > innerWidth + 1 || r.bottom > innerHeight + 1) return false;
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return Boolean(hit && (el === hit || el.contains(hit)));`;

const choose =
  'const s = document.querySelector(arguments[0]); s.value = arguments[1]; s.dispatchEvent(new Event("change", {bubbles: true})); return true;';
const startState =
  'const b = document.querySelector("#start-import"); return {text: b.textContent, disabled: b.disabled, scope: document.querySelector("#start-scope").textContent, blocked: document.querySelector("#start-blocked").textContent, message: document.querySelector("#start-message").textContent};';
const jobs =
  'return [...window.__tavrin.tracker.jobs.values()].map((j) => ({ended: j.ended, copied: j.progress.copied, skipped: j.progress.skipped, errors: j.progress.errors}));';

test('the import screen in the real app', { skip, timeout: 900000 }, async (t) => {
  const home = privateHome();
  const card = join(home.home, 'EOS_DIGITAL');
  // Large RAW-named files first: the first job runs long enough to be seen and refused.
  makeCardTree(card, fixtures, { bigFiles: 16 });
  const names = cardPhotos(card);
  const raws = names.filter(isRaw).length;
  const jpgs = names.length - raws;
  const destination = join(home.home, 'disk', '照片');
  mkdirSync(destination, { recursive: true });
  // The same folder by another name: only the native side resolves it.
  const sameDisk = join(home.home, 'same-disk');
  symlinkSync(destination, sameDisk);

  const run = await launch(home, { ui: process.env.TAVRIN_UI, cardMounts: [card] });
  const { driver } = run;
  const windowId = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tavrin$'], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .pop();
  const keys = (...list) =>
    execFileSync('xdotool', ['windowfocus', '--sync', windowId, 'key', '--clearmodifiers', ...list]);
  const state = () => driver.run(startState);
  const selected = async () => Number((await driver.run(page.text, '.selection-count')).match(/已选 (\d+)/)[1]);
  // Where the page sits on the screen, from a real pointer move over it.
  // Where the page lies on the screen, measured afresh for every use: a resized window may
  // have moved. Only the event of the last move counts (an earlier one may still be queued).
  const pointerOffset = async () => {
    await driver.run(
      'window.__offset = null; window.__offsetProbe = (e) => { if (e.screenX === 610 && e.screenY === 410) window.__offset = [e.screenX - e.clientX, e.screenY - e.clientY]; }; addEventListener("mousemove", window.__offsetProbe); return true;',
    );
    execFileSync('xdotool', ['mousemove', '--sync', '600', '400']);
    execFileSync('xdotool', ['mousemove', '--sync', '610', '410']);
    const offset = await driver.waitFor('the pointer over the page', 'return window.__offset');
    await driver.run('removeEventListener("mousemove", window.__offsetProbe); return true;');
    return offset;
  };
  const waitJobs = (count) =>
    driver.waitFor(`job ${count} to end`, jobs, {
      accept: (list) => list.length === count && list.every((j) => j.ended),
      timeout: 300000,
    });
  try {
    await driver.run(
      'window.__starts = []; const tracker = window.__tavrin.tracker; const start = tracker.start.bind(tracker); tracker.start = (command, args, meta) => { if (command === "start") window.__starts.push(meta.files.map((f) => f.kind)); return start(command, args, meta); }; return true;',
    );
    await driver.run('window.volumeMounted(arguments[0]); return true;', card);
    await driver.waitFor('the scan', 'return document.querySelector(".source-summary")?.textContent.includes("张")', {
      timeout: 120000,
    });
    await driver.run(page.type, '#import-root', destination);
    await driver.run(page.type, '#import-session', 'e2e');

    await t.test(
      'a filter that hides chosen photos is said in the list and the start area, and can leave them out',
      async () => {
        await driver.run(choose, '#filter-kind', 'RAW');
        await driver.waitFor('the hidden photos told', 'return !document.querySelector("#selection-hidden").hidden');
        assert.match(await driver.run(page.text, '#selection-hidden'), new RegExp(`另有 ${jpgs} 张已选照片未显示`));
        assert.match(
          await driver.run(page.text, '.selection-count'),
          new RegExp(`^已选 ${raws} / ${raws} 张（筛选后显示，共 ${names.length} 张）`),
        );
        const before = await driver.waitFor('the start area', startState, { accept: (s) => s.scope !== '' });
        assert.deepEqual(
          [before.text, before.scope],
          [`开始导入 ${names.length} 张`, `其中 ${jpgs} 张在照片列表中未显示`],
        );

        await driver.run(page.click, '#deselect-hidden');
        const after = await driver.waitFor('the start button to follow', startState, {
          accept: (s) => s.text === `开始导入 ${raws} 张`,
        });
        assert.deepEqual([after.scope, after.disabled], ['', false]);
        assert.equal(await driver.run('return document.querySelector("#selection-hidden").hidden'), true);
        await driver.run(page.click, '#start-import');
        await driver.waitFor('the job', 'return window.__starts.length', { accept: (n) => n === 1 });
        assert.deepEqual(await driver.run('return window.__starts[0]'), Array(raws).fill('RAW'));
      },
    );

    await t.test(
      '开始导入 waits while the job writes where it would; a refusal it could not foresee goes when the job ends',
      async () => {
        const waiting = await driver.waitFor('the start button to wait', startState, {
          accept: (s) => s.disabled && s.blocked !== '',
        });
        assert.match(waiting.blocked, /正在写入这个文件夹，完成后才能开始$/);
        // By another name the page cannot tell; the native side refuses, and says so at the button.
        await driver.run(page.type, '#import-root', sameDisk);
        await driver.waitFor('a start allowed', 'return !document.querySelector("#start-import").disabled');
        await driver.run(page.click, '#start-import');
        const refused = await driver.waitFor('the refusal', startState, { accept: (s) => s.message !== '' });
        assert.equal(refused.message, '此任务与正在复制的目录重叠，请等待前一个任务完成');
        await waitJobs(1);
        await driver.waitFor('the refusal gone', startState, { accept: (s) => s.message === '' });
        await driver.run(page.type, '#import-root', destination);
      },
    );

    await t.test('imported photos carry a mark, and a filter shows those not yet imported', async () => {
      await driver.run(choose, '#filter-kind', 'all');
      const marks =
        'return [...document.querySelectorAll("#photo-list .photo-row:not([hidden])")].map((r) => [r.querySelector(".kind").textContent, r.querySelector(".import-mark").dataset.state]);';
      const rows = await driver.waitFor('the marks', marks, {
        accept: (list) => list.some(([, mark]) => mark === 'verified'),
      });
      for (const [kind, mark] of rows) assert.equal(mark, kind === 'RAW' ? 'verified' : '', `${kind} ${mark}`);
      await driver.run(choose, '#filter-imported', 'no');
      assert.match(await driver.run(page.text, '.selection-count'), new RegExp(`/ ${jpgs} 张（筛选后显示`));
      assert.ok((await driver.run(marks)).every(([kind, mark]) => kind === 'JPG' && mark === ''));
      assert.match(
        await driver.run('return document.querySelector("#filter-imported").selectedOptions[0].textContent'),
        new RegExp(`未导入（${jpgs}）`),
      );
      await driver.run(choose, '#filter-imported', 'yes');
      assert.match(await driver.run(page.text, '.selection-count'), new RegExp(`/ ${raws} 张（筛选后显示`));
      await driver.run(choose, '#filter-imported', 'no');
    });

    await t.test('the card keeps its verdict as a badge: what is missing, then 可以格式化 with where', async () => {
      const badge =
        'const v = document.querySelector(".source .source-verdict"); return v && !v.hidden ? [v.querySelector(".verdict-badge").textContent, v.querySelector(".verdict-line").textContent, v.querySelector(".verdict-where")?.textContent ?? ""] : null;';
      assert.deepEqual(await driver.waitFor('the verdict', badge, { accept: (v) => v?.[0] === '还不能格式化' }), [
        '还不能格式化',
        `${jpgs} 张尚未导入`,
        '',
      ]);
      await driver.run(page.click, '#select-all');
      await driver.waitFor('the rest chosen', startState, {
        accept: (s) => s.text === `开始导入 ${jpgs} 张` && !s.disabled,
      });
      await driver.run(page.click, '#start-import');
      await waitJobs(2);
      assert.deepEqual(await driver.waitFor('the verdict', badge, { accept: (v) => v?.[0] === '可以格式化' }), [
        '可以格式化',
        `${names.length} 张都已校验保存到：`,
        '…/disk/照片/e2e',
      ]);
      // The job cards fold to a line; the badge stays.
      assert.equal(await driver.run('return document.querySelectorAll(".job.folded").length'), 2);
      assert.equal(await driver.run(shownWhole, '.source .source-verdict .verdict-badge'), true);
      await driver.run(choose, '#filter-imported', 'all');
    });

    await t.test(
      'at the default window with two job cards open the destination and the next action stay in view',
      async () => {
        await driver.run(
          'for (const b of document.querySelectorAll(".job.folded .job-expand")) b.click(); return true;',
        );
        await driver.run(page.click, '#select-all');
        await driver.waitFor('a plan', startState, { accept: (s) => s.text === `开始导入 ${names.length} 张` });
        assert.deepEqual(
          await driver.run('return [innerWidth, document.querySelectorAll(".job:not(.folded)").length]'),
          [1160, 2],
        );
        for (const part of [
          '#import-root',
          '#import-session',
          '#import-raw-name',
          '#import-jpg-name',
          '#start-target',
          '#start-import',
          '.source .source-verdict',
        ])
          assert.equal(await driver.run(shownWhole, part), true, `${part} in view`);

        // The smallest window the app allows: the destination and the button still in view.
        await driver.setWindowRect({ width: 400, height: 300 }).catch(() => {});
        const smallest = await driver.run('return [innerWidth, innerHeight]');
        assert.ok(smallest[0] >= 820 && smallest[1] >= 560, `the window went down to ${smallest}`);
        for (const part of ['#start-target', '#start-import'])
          assert.equal(await driver.run(shownWhole, part), true, `${part} in view at the smallest window`);
        // A window manager that ignores the limits: the page keeps its size and scrolls.
        execFileSync('xdotool', ['windowsize', '--sync', windowId, '400', '300']);
        await driver.waitFor('the small window', 'return innerWidth < 500');
        const squeezed = await driver.run(
          'const a = document.querySelector(".app").getBoundingClientRect(); const s = document.scrollingElement; return [a.width, a.height, s.scrollWidth > s.clientWidth, s.scrollHeight > s.clientHeight];',
        );
        assert.deepEqual(squeezed, [560, 420, true, true]);
        await driver.setWindowRect({ width: 1160, height: 790 }).catch(() => {});
        await driver.waitFor('the default window', 'return innerWidth === 1160');
        await driver.run(
          'for (const b of document.querySelectorAll(".job:not(.folded) .job-expand")) b.click(); return true;',
        );
      },
    );

    await t.test('Ctrl+A chooses the photos shown, and a shift-click range paints no text selection', async () => {
      await driver.run(page.click, '#select-none');
      assert.equal(await selected(), 0);
      await driver.run('document.activeElement.blur(); return true;');
      keys('ctrl+a');
      await driver.waitFor('all chosen', 'return document.querySelector(".selection-count").textContent', {
        accept: (text) => text.startsWith(`已选 ${names.length} /`),
      });
      assert.equal(await driver.run('return window.getSelection().toString()'), '');

      await driver.run(page.click, '#select-none');
      const offset = await pointerOffset();
      const rowAt =
        'const r = document.querySelector(`#photo-list .vlist-row[data-index="${arguments[0]}"] .name`).getBoundingClientRect(); return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)];';
      const click = async (index, shift) => {
        const [x, y] = await driver.run(rowAt, index);
        const at = [String(x + offset[0]), String(y + offset[1])];
        if (shift)
          execFileSync('xdotool', ['keydown', 'shift', 'mousemove', '--sync', ...at, 'click', '1', 'keyup', 'shift']);
        else execFileSync('xdotool', ['mousemove', '--sync', ...at, 'click', '1']);
      };
      await click(1, false);
      await driver.waitFor('one chosen', 'return document.querySelector(".selection-count").textContent', {
        accept: (text) => text.startsWith('已选 1 /'),
      });
      await click(5, true);
      await driver.waitFor('a range chosen', 'return document.querySelector(".selection-count").textContent', {
        accept: (text) => text.startsWith('已选 5 /'),
      });
      assert.deepEqual(
        await driver.run(
          'return [...document.querySelectorAll("#photo-list .photo-row.selected:not([hidden])")].map((r) => Number(r.dataset.index)).sort((a, b) => a - b)',
        ),
        [1, 2, 3, 4, 5],
      );
      assert.equal(await driver.run('return window.getSelection().toString()'), '');
    });

    await t.test('开始导入 waits when the card was pulled, and goes on when it is back', async () => {
      await driver.run(page.click, '#select-all');
      await driver.waitFor('a start allowed', startState, { accept: (s) => !s.disabled });
      const pulled = `${card}-pulled`;
      renameSync(card, pulled); // as the desktop removes a card's mount folder
      const gone = await driver.waitFor('the card gone', startState, {
        accept: (s) => s.disabled && s.blocked !== '',
        timeout: 20000,
      });
      assert.match(gone.blocked, /^“EOS_DIGITAL”已拔出或无法读取（.+），不能导入它的照片$/);
      assert.match(await driver.run(page.text, '.source-gone'), /^已拔出或无法读取/);
      renameSync(pulled, card);
      await driver.waitFor('the card back', startState, {
        accept: (s) => !s.disabled && s.blocked === '',
        timeout: 20000,
      });
    });

    await t.test('every control shows its focus, also when worked with keys after a click', async () => {
      await driver.run('document.activeElement.blur(); return true;');
      const unseen = [];
      for (let i = 0; i < 40; i += 1) {
        keys('Tab');
        const focused = await driver.run(
          'const e = document.activeElement; const s = getComputedStyle(e); return [e.tagName, e.id || e.className, s.outlineStyle, s.outlineWidth];',
        );
        if (focused[0] !== 'BODY' && (focused[2] === 'none' || focused[3] === '0px')) unseen.push(focused);
      }
      assert.deepEqual(unseen, []);
      // A click on 全不选, then a key: the ring shows on the button that has the focus.
      const [x, y] = await driver.run(
        'const r = document.querySelector("#select-none").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];',
      );
      const offset = await pointerOffset();
      execFileSync('xdotool', ['mousemove', '--sync', String(x + offset[0]), String(y + offset[1]), 'click', '1']);
      await driver.waitFor('the click', 'return document.activeElement.id', { accept: (id) => id === 'select-none' });
      assert.equal(
        await driver.run('return getComputedStyle(document.activeElement).outlineStyle'),
        'none',
        'no ring after a click',
      );
      keys('space');
      await driver.waitFor('the ring', 'return getComputedStyle(document.activeElement).outlineStyle', {
        accept: (style) => style === 'solid',
      });
    });
  } finally {
    await run.close();
    home.remove();
  }
});
