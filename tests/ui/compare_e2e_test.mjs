// 比对 in the real app: a RAW and a JPG folder with deliberate orphans, compared through the
// page; two orphans moved to the Trash after the confirmation, which must land in the
// freedesktop Trash of the private home while nothing else moves.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { privateHome } from './launch.mjs';
import { clickButton, fixtures, openPage, placeFixtures, sent, showScreen, textOf, until } from './page_steps.mjs';

const skip = fixtures ? false : 'camera fixtures not found (TAVRIN_FIXTURES)';
let home;
let run;
let page;
let shoot;

function listing(folder) {
  return readdirSync(folder, { recursive: true }).map(String).sort();
}

before(async () => {
  if (skip) return;
  home = privateHome();
  // Inside the private home, so the files share its file system and its Trash.
  shoot = mkdtempSync(join(home.home, 'shoot-'));
  const raw = 'raw/Canon-R6-pruned.CR3';
  const jpg = 'jpg/Canon EOS 1000D.jpg';
  placeFixtures(shoot, {
    'RAW/IMG_0001.CR3': raw,
    'RAW/IMG_0002.CR3': raw,
    'RAW/day2/IMG_0003.CR3': raw,
    'RAW/IMG_0004.CR3': raw,
    'RAW/IMG_0005.CR3': raw,
    'RAW/day2/IMG_0006.CR3': raw,
    'JPG/IMG_0001.JPG': jpg,
    'JPG/IMG_0002.JPG': jpg,
    'JPG/IMG_0003.JPG': jpg,
    'JPG/IMG_0007.JPG': jpg,
  });
  // The desktop's viewer, as the quick look starts it: one that writes down what it was given.
  const bin = join(home.home, 'bin');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${join(home.home, 'viewer.txt')}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  home.env.PATH = `${bin}:${home.env.PATH}`;
  run = await openPage(home);
  page = run.driver;
});

after(async () => {
  await run?.close();
  home?.remove();
});

test('the orphans are listed, two go to the Trash after the confirmation, nothing else moves', { skip }, async () => {
  await showScreen(page, 'compare');
  // The folders arrive as the shell delivers dropped files: over their boxes.
  for (const side of ['raw', 'jpg']) {
    await page.run(
      `
      const box = document.querySelector('#view-compare [data-drop="' + arguments[0] + '"]').getBoundingClientRect();
      window.nativeDrop([arguments[1]], box.left + box.width / 2, box.top + box.height / 2);`,
      side,
      join(shoot, side === 'raw' ? 'RAW' : 'JPG'),
    );
  }
  assert.deepEqual(await textOf(page, '#view-compare .folder-path'), [join(shoot, 'RAW'), join(shoot, 'JPG')]);
  await clickButton(page, '#view-compare', '开始比对');

  await until(
    'the report',
    () => page.run('return !document.querySelector("#view-compare .compare-results").hidden'),
    30000,
  );
  assert.deepEqual(await textOf(page, '#view-compare .tab'), ['只有 RAW（3）', '只有 JPG（1）', '同名不唯一（0）']);
  const names = () => textOf(page, '#view-compare .compare-row:not([hidden]) .row-name');
  // In the order a file manager shows their paths: day2/… before IMG_….
  assert.deepEqual(await names(), ['IMG_0006.CR3', 'IMG_0004.CR3', 'IMG_0005.CR3']);
  assert.deepEqual(
    (await sent(page, 'compare-scan')).map((e) => e.message),
    [{ command: 'compare-scan', rawPath: join(shoot, 'RAW'), jpgPath: join(shoot, 'JPG'), replyAsText: true }],
  );

  // Thumbnails come for the rows in view (the RAW's embedded preview).
  await until(
    'thumbnails',
    () => page.run('return document.querySelectorAll("#view-compare .compare-row .thumb img").length === 3'),
    20000,
  );

  // The space bar opens the quick look of the row under the cursor.
  await page.run(`
    const list = document.querySelector('#view-compare .vlist');
    list.focus();
    list.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }));`);
  await until('the viewer', () => existsSync(join(home.home, 'viewer.txt')), 20000);
  assert.equal(readFileSync(join(home.home, 'viewer.txt'), 'utf8'), `${join(shoot, 'RAW/day2/IMG_0006.CR3')}\n`);
  assert.deepEqual(
    (await sent(page, 'compare-quicklook')).map((e) => e.value),
    [true],
  );

  // Choose IMG_0005 and IMG_0006 (in a subfolder).
  await page.run(`
    for (const row of document.querySelectorAll('#view-compare .compare-row:not([hidden])'))
      if (row.querySelector('.row-name').textContent !== 'IMG_0004.CR3') row.querySelector('input').click();`);
  await clickButton(page, '#view-compare .toolbar', '移入废纸篓');
  await until('the confirmation', () => page.run('return document.querySelector("#view-compare dialog").open'));
  const question = (await textOf(page, '#view-compare dialog'))[0];
  assert.match(question, /把 2 个文件移入废纸篓？/);
  assert.ok(question.includes(`${join(shoot, 'RAW')}（1 个）`), question);
  assert.ok(question.includes(`${join(shoot, 'RAW/day2')}（1 个）`), question);
  assert.equal((await sent(page, 'compare-trash')).length, 0, 'nothing moves before the confirmation');
  await clickButton(page, '#view-compare dialog', '移入废纸篓');

  await until(
    'the trash reply',
    async () => (await sent(page, 'compare-trash')).some((e) => 'value' in e || 'error' in e),
    20000,
  );
  const [trash] = await sent(page, 'compare-trash');
  assert.deepEqual(trash.value.errors, []);
  assert.deepEqual(
    trash.message.files.map((f) => [f.path, f.kind, f.sourceRoot, f.relativePath]),
    [
      [join(shoot, 'RAW/day2/IMG_0006.CR3'), 'RAW', join(shoot, 'RAW'), 'day2/IMG_0006.CR3'],
      [join(shoot, 'RAW/IMG_0005.CR3'), 'RAW', join(shoot, 'RAW'), 'IMG_0005.CR3'],
    ],
  );
  await until('the list without them', async () => JSON.stringify(await names()) === '["IMG_0004.CR3"]');
  assert.deepEqual(await textOf(page, '#view-compare .tab'), ['只有 RAW（1）', '只有 JPG（1）', '同名不唯一（0）']);

  // In the freedesktop Trash of the private home, with their original paths recorded.
  const trashDir = join(home.env.XDG_DATA_HOME, 'Trash');
  assert.deepEqual(listing(join(trashDir, 'files')), ['IMG_0005.CR3', 'IMG_0006.CR3']);
  for (const name of ['IMG_0005', 'IMG_0006']) {
    const info = readFileSync(join(trashDir, 'info', `${name}.CR3.trashinfo`), 'utf8');
    assert.match(info, new RegExp(`Path=.*${name}\\.CR3`));
  }
  // Nothing else moved.
  assert.deepEqual(listing(shoot), [
    'JPG',
    'JPG/IMG_0001.JPG',
    'JPG/IMG_0002.JPG',
    'JPG/IMG_0003.JPG',
    'JPG/IMG_0007.JPG',
    'RAW',
    'RAW/IMG_0001.CR3',
    'RAW/IMG_0002.CR3',
    'RAW/IMG_0004.CR3',
    'RAW/day2',
    'RAW/day2/IMG_0003.CR3',
  ]);
  assert.ok(!existsSync(join(shoot, 'RAW/IMG_0005.CR3')));
  rmSync(trashDir, { recursive: true, force: true });
});

test('关闭报告 lets the report go, and a report whose folder is gone closes by itself', { skip }, async () => {
  await showScreen(page, 'compare');
  const open = () =>
    page.run(
      'return !document.querySelector("#view-compare .compare-results").hidden && Boolean(window.__tavrin.screens.compare.model.report)',
    );
  await until('the report', open, 30000);
  await clickButton(page, '#view-compare .toolbar', '关闭报告');
  assert.equal(await open(), false);
  assert.equal(await page.run('return window.__tavrin.screens.compare.report.list.items.length'), 0);

  // Compared again, then the RAW folder goes away (a card pulled): the report follows it.
  const raw = join(shoot, 'RAW');
  const moved = join(home.home, 'RAW-moved');
  await clickButton(page, '#view-compare', '开始比对');
  await until('the report again', open, 30000);
  renameSync(raw, moved);
  try {
    await until('the report closed', async () => !(await open()), 15000);
    assert.deepEqual(await textOf(page, '#view-compare .compare-progress'), ['比对的文件夹已不在，报告已关闭']);
  } finally {
    renameSync(moved, raw);
  }
});
