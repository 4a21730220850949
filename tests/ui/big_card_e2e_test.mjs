// A card whose counter passed 9,999, in the real app: DCIM/100CANON holds IMG_0001…9999 and
// 101CANON starts again at IMG_0001, so 1,200 names are on the card twice. It is scanned (the
// progress's total right at every poll, in 导入 and in 找片), imported by a selection of the
// native side's list (each repeated name one folder deeper), compared with a RAW folder of
// the repeated names in the same two card folders (pairs by folder, nothing ambiguous) and searched (a number of both
// folders offered with its capture times, settled at once by folder).
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { privateHome } from './launch.mjs';
import { clickButton, openPage, sent, showScreen, textOf, until } from './page_steps.mjs';

const first = 9999;
const second = 1200;
const count = first + second;
const name = (n) => `IMG_${String(n).padStart(4, '0')}`;

let home;
let run;
let page;
let card;
let raw;

// A tiny JPEG of one body at `time`; each photo is it with its own bytes after the image.
function tinyJpeg(folder, time) {
  const path = join(folder, `base-${time.replaceAll(':', '')}.jpg`);
  execFileSync('vips', ['black', path, '16', '12']);
  execFileSync('exiftool', [
    '-q',
    '-overwrite_original',
    '-Model=Canon EOS R5',
    '-SerialNumber=012345678901',
    `-DateTimeOriginal=2024:05:01 ${time}`,
    path,
  ]);
  return readFileSync(path);
}

before(async () => {
  home = privateHome();
  card = join(home.home, 'EOS_DIGITAL');
  raw = join(home.home, 'shoot', 'RAW');
  const morning = tinyJpeg(home.home, '10:00:00');
  const afternoon = tinyJpeg(home.home, '14:00:00');
  for (const [folder, total, base] of [
    ['100CANON', first, morning],
    ['101CANON', second, afternoon],
  ]) {
    mkdirSync(join(card, 'DCIM', folder), { recursive: true });
    for (let n = 1; n <= total; n += 1)
      writeFileSync(join(card, 'DCIM', folder, `${name(n)}.JPG`), Buffer.concat([base, Buffer.from(`${folder}${n}`)]));
    // The RAW side of every repeated name, in both card folders.
    mkdirSync(join(raw, folder), { recursive: true });
    for (let n = 1; n <= second; n += 1) writeFileSync(join(raw, folder, `${name(n)}.CR3`), `raw ${folder} ${n}`);
  }
  run = await openPage(home);
  page = run.driver;
  await page.request('POST', page.s('/timeouts'), { script: 300000 });
});

after(async () => {
  await run?.close();
  home?.remove();
});

const progressTotals = (texts) =>
  texts
    .map((text) => text.match(/(\d+) \/ (\d+)/))
    .filter(Boolean)
    .map((m) => [Number(m[1]), Number(m[2])]);

test('the card is scanned with a true total at every poll and imported by list ranges', async () => {
  await page.run(
    `
    const view = window.__tavrin.screens.import;
    window.__states = [];
    view.sources.onChange((source) => { if (source?.scan) window.__states.push({ ...source.scan.state }); });
    view.sources.scan(view.sources.add(arguments[0], 'card').id);`,
    card,
  );
  await until('the scan', () => page.run('return window.__tavrin.screens.import.list.shown.length'), 120000);
  assert.equal(await page.run('return window.__tavrin.screens.import.list.shown.length'), count);

  // Every status polled: the walk's count, or, once the walk is done, its true total.
  const statuses = (await sent(page, 'scan-status')).map((e) => e.value).filter((s) => s?.running);
  assert.ok(statuses.length > 0, 'the scan was followed');
  for (const status of statuses) {
    if (Number.isInteger(status.total)) assert.equal(status.total, count, JSON.stringify(status));
    assert.ok(status.count <= count, JSON.stringify(status));
  }
  const states = await page.run('return window.__states');
  for (const state of states.filter((s) => s.phase === 'read')) assert.equal(state.found, count, JSON.stringify(state));

  // The photos came by handle, in pages, never as one reply.
  const [scan] = await sent(page, 'scan');
  assert.equal(scan.message.list, true);
  assert.deepEqual(Object.keys(scan.value).sort(), ['count', 'list']);
  const pages = await sent(page, 'list-rows');
  assert.equal(pages.length, Math.ceil(count / 2000));
  assert.ok(pages.every((e) => e.message.list === scan.value.list));

  // Every photo chosen, but 100CANON/IMG_0002 left out by a tick.
  const destination = join(home.home, 'photos');
  mkdirSync(destination);
  await page.run(
    `
    const view = window.__tavrin.screens.import;
    const index = view.list.shown.findIndex((p) => p.path.endsWith('/100CANON/IMG_0002.JPG'));
    view.selection.toggle(view.list.shown[index].path, index);
    view.list.selectionChanged();
    const root = document.getElementById('import-root');
    root.value = arguments[0];
    root.dispatchEvent(new Event('input', { bubbles: true }));`,
    destination,
  );
  await until('the start button', () =>
    page.run('return document.getElementById("start-import").textContent.includes(arguments[0])', '11,198'),
  );
  await page.run('document.getElementById("start-import").click(); return true;');
  await until(
    'the import to end',
    () =>
      page.run('const jobs = [...window.__tavrin.tracker.jobs.values()]; return jobs.length === 1 && jobs[0].ended;'),
    600000,
  );
  const [start] = (await sent(page, 'start')).filter((e) => e.message.command === 'start');
  assert.equal(start.message.files, undefined, 'no photo list crosses the door');
  assert.deepEqual(start.message.selection, [
    {
      list: scan.value.list,
      ranges: [
        [0, 1],
        [2, count],
      ],
    },
  ]);
  const job = await page.run('return [...window.__tavrin.tracker.jobs.values()][0].progress');
  assert.deepEqual([job.copied, job.errors], [count - 1, []]);
  const session = start.message.layout.session;
  assert.equal(session, '2024-05-01');
  const jpg = join(destination, session, 'JPG');
  // A name on the card twice goes one folder deeper, by its card folder; the rest stay plain.
  // IMG_0002 was chosen once only, so it stays plain.
  for (const path of ['DCIM/100CANON/IMG_0001.JPG', 'DCIM/101CANON/IMG_0001.JPG', 'IMG_0002.JPG'])
    assert.ok(existsSync(join(jpg, path)), path);
  assert.ok(!existsSync(join(jpg, 'DCIM/101CANON/IMG_0002.JPG')));
  assert.ok(readFileSync(join(jpg, 'IMG_0002.JPG'), 'latin1').endsWith('101CANON2'), 'IMG_0002 is the one chosen');
  assert.ok(existsSync(join(jpg, 'IMG_1201.JPG')));
  assert.ok(existsSync(join(jpg, 'IMG_9999.JPG')));
  const files = readdirSync(jpg, { recursive: true }).filter((p) => String(p).endsWith('.JPG'));
  assert.equal(files.length, count - 1);
  assert.equal(
    readFileSync(join(jpg, 'DCIM/101CANON/IMG_0001.JPG'), 'latin1').endsWith('101CANON1'),
    true,
    'the copy of 101CANON/IMG_0001 is that photo',
  );
});

test('比对 pairs the repeated names by their card folder', async () => {
  await showScreen(page, 'compare');
  for (const [side, path] of [
    ['raw', raw],
    ['jpg', join(card, 'DCIM')],
  ]) {
    await page.run(
      `
      const box = document.querySelector('#view-compare [data-drop="' + arguments[0] + '"]').getBoundingClientRect();
      window.nativeDrop([arguments[1]], box.left + box.width / 2, box.top + box.height / 2);`,
      side,
      path,
    );
  }
  await clickButton(page, '#view-compare', '开始比对');
  await until(
    'the report',
    () => page.run('return !document.querySelector("#view-compare .compare-results").hidden'),
    120000,
  );
  const [report] = await sent(page, 'compare-scan');
  // The report came as the text of its JSON, parsed by the page.
  assert.equal(JSON.parse(report.value).matchedCount, 2 * second);
  assert.deepEqual(await textOf(page, '#view-compare .tab'), [
    '只有 RAW（0）',
    `只有 JPG（${(count - 2 * second).toLocaleString('en')}）`,
    '同名不唯一（0）',
  ]);
});

test('找片 reads the card with a true total, offers both folders with their times, and settles by folder', async () => {
  await showScreen(page, 'find');
  await page.run(`
    const view = window.__tavrin.screens.find.libraryView;
    window.__findStates = [];
    const show = view.showState.bind(view);
    view.showState = (text) => { window.__findStates.push(text); return show(text); };`);
  assert.equal(
    await page.runAsync(
      'const done = arguments[arguments.length - 1]; window.__tavrin.screens.find.useLibrary(arguments[0]).then(() => done(true), (e) => done(String(e)));',
      card,
    ),
    true,
  );
  const totals = progressTotals(await page.run('return window.__findStates'));
  for (const [read, total] of totals) assert.ok(total === count && read <= count, `${read} / ${total}`);
  assert.match((await textOf(page, '#view-find .library-state'))[0], /11,199 张/);

  await page.run(
    `
    const text = document.querySelector('#view-find textarea');
    text.value = '1100 1150 5000 9000';
    text.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await until('the parsed list', async () => (await textOf(page, '#view-find .parsed-count'))[0] === '读出 4 个编号');
  await clickButton(page, '#view-find', '查找照片');
  await until('the matches', async () => (await textOf(page, '#view-find .match-row')).length === 4);
  // 1100 and 1150 are in both card folders: each offered with its capture time.
  for (const number of ['1100', '1150']) {
    const offered = await textOf(page, `#view-find .match-row[data-number="${number}"] .shot-meta`);
    assert.equal(offered.length, 2, number);
    assert.ok(
      offered.some((t) => t.includes('10:00')),
      offered.join(' | '),
    );
    assert.ok(
      offered.some((t) => t.includes('14:00')),
      offered.join(' | '),
    );
  }
  assert.deepEqual(await textOf(page, '#view-find .settle [data-settle-by="folder"]'), [
    'DCIM/100CANON/（2 个编号）',
    'DCIM/101CANON/（2 个编号）',
  ]);
  await page.run(`
    for (const button of document.querySelectorAll('#view-find .settle [data-settle-by="folder"]'))
      if (button.textContent.startsWith('DCIM/101CANON/')) button.click();`);
  const chosen = await page.run(`return [...document.querySelectorAll('#view-find .match-row .shot')]
    .filter((shot) => shot.querySelector('input')?.checked).map((shot) => shot.querySelector('.shot-meta').textContent)`);
  assert.equal(chosen.length, 2);
  assert.ok(
    chosen.every((t) => t.includes('14:00')),
    chosen.join(' | '),
  );
  assert.doesNotMatch(
    await page.run('return document.querySelector("#view-find .export-state").textContent'),
    /没有选择/,
  );
});

test('设置 shows the data folder with its scan cache and copy records, and clears the cache alone', async () => {
  await showScreen(page, 'settings');
  const usage = () => page.run('return document.getElementById("data-folder-usage").textContent');
  const shown = await until('the data folder', async () => ((await usage()).startsWith('共') ? usage() : null));
  // One scan record per photo (the import's scan and 找片's, with and without tags), one copy
  // record per photo imported.
  const [, cache] = shown.match(/扫描缓存 .*（([\d,]+) 条）/);
  assert.ok(Number(cache.replaceAll(',', '')) >= 2 * count, shown);
  assert.match(shown, new RegExp(`复制记录 ${(count - 1).toLocaleString('en')} 条`));
  assert.equal(
    await page.run('return document.getElementById("data-folder-path").textContent'),
    join(home.env.XDG_DATA_HOME, 'Tavrin'),
  );
  await page.run('document.getElementById("clear-caches").click(); return true;');
  const cleared = await until('the cache cleared', async () => ((await usage()).includes('（0 条）') ? usage() : null));
  assert.match(cleared, new RegExp(`复制记录 ${(count - 1).toLocaleString('en')} 条`));
  const status = await page.run('return document.querySelector("#settings-data-folder .status-line").textContent');
  assert.ok(Number(status.match(/已清除 ([\d,]+) 条/)[1].replaceAll(',', '')) >= 2 * count, status);
  assert.equal(readdirSync(join(home.env.XDG_DATA_HOME, 'Tavrin', 'verified-cache-v1', 'copy')).length, count - 1);
});
