// 找片 in the real app: a library of camera files under numbered names is linked, a chat
// message with full-width digits and a range is pasted, the right photos are found (two
// bodies with one number offered to choose), the unmatched numbers are listed, and the picks
// are exported as JPGs of long edge 2048 within 500 KB into "挑片"; then "find-completed".
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, statSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { privateHome } from './launch.mjs';
import { clickButton, fixtures, openPage, placeFixtures, sent, showScreen, textOf, until } from './page_steps.mjs';

const skip = fixtures ? false : 'camera fixtures not found (TAVRIN_FIXTURES)';
let home;
let run;
let page;
let work;

// Source photo per exported name, with its upright size.
const picks = {
  'IMG_1234.jpg': { source: 'jpg/canon-dslr.jpg', size: [5184, 3456] },
  'IMG_1235.jpg': { source: 'jpg/42_IndexError.jpg', size: [4032, 3024] },
  'IMG_1236.jpg': { source: 'jpg/Panasonic Lumix DMC-LX7.jpg', size: [3648, 2736] },
  'IMG_1238.jpg': { source: 'jpg/Nikon D5000.jpg', size: [858, 570] },
  'IMG_1240.jpg': { source: 'jpg/Nikon D40.jpg', size: [2000, 3008] }, // stored 3008×2000, orientation 6
};

function imageInfo(file) {
  const [width, height, model] = execFileSync('identify', ['-format', '%w|%h|%[EXIF:Model]', file], {
    encoding: 'utf8',
  }).split('|');
  return { width: Number(width), height: Number(height), model: model.trim() };
}

before(async () => {
  if (skip) return;
  home = privateHome();
  work = mkdtempSync(join(home.home, 'work-'));
  placeFixtures(join(work, 'library'), {
    'A/IMG_1234.JPG': picks['IMG_1234.jpg'].source,
    'A/IMG_1235.JPG': picks['IMG_1235.jpg'].source,
    'A/RAW/IMG_1236.CR3': 'raw/Canon-R6-pruned.CR3',
    'A/IMG_1236.JPG': picks['IMG_1236.jpg'].source,
    'A/IMG_1238.JPG': picks['IMG_1238.jpg'].source,
    'A/IMG_1240.JPG': 'jpg/Canon EOS 1000D.jpg',
    'B/IMG_1240.JPG': picks['IMG_1240.jpg'].source,
    'A/IMG_11234.JPG': 'jpg/Sigma DP1.jpg',
  });
  // The camera's JPG of the RAW shot IMG_1236: the RAW's camera, serial and capture time.
  execFileSync('exiftool', [
    '-q',
    '-q',
    '-overwrite_original',
    '-TagsFromFile',
    join(work, 'library/A/RAW/IMG_1236.CR3'),
    '-Model',
    '-Make',
    '-SerialNumber',
    '-DateTimeOriginal',
    join(work, 'library/A/IMG_1236.JPG'),
  ]);
  run = await openPage(home);
  page = run.driver;
});

after(async () => {
  await run?.close();
  home?.remove();
});

test('a chat list finds the picks, unmatched numbers listed, exported as sized JPGs into 挑片', { skip }, async () => {
  await showScreen(page, 'find');
  const library = join(work, 'library');
  // Linking is what the folder chooser's answer starts; the chooser itself is the desktop's.
  assert.equal(
    await page.runAsync(
      'const done = arguments[arguments.length - 1];' +
        'window.__tavrin.screens.find.link(arguments[0]).then(() => done(true), (e) => done(String(e)));',
      library,
    ),
    true,
  );
  await until(
    'the library in use',
    async () => (await textOf(page, '#view-find .library-state'))[0]?.startsWith('正在使用'),
    30000,
  );
  assert.match((await textOf(page, '#view-find .library-state'))[0], /正在使用“library”：8 张/);
  assert.deepEqual(
    (await sent(page, 'link')).map((e) => e.value.count),
    [8],
  );
  assert.deepEqual(
    (await sent(page, 'scan')).map((e) => [e.message.paths, e.message.metadata]),
    [[[library], true]],
  );
  assert.ok((await textOf(page, '#view-find .archive-name')).includes('library'));

  // As a client writes it in a chat: a greeting, a numbered list with full-width digits, a
  // copy's file name, a zero-width space, a range, a count and thanks.
  await page.run(
    `
    const text = document.querySelector('#view-find textarea');
    text.value = arguments[0];
    text.dispatchEvent(new Event('input', { bubbles: true }));`,
    '老师好！这次选这些：\n1. １２３４\n2. IMG_1235(2).JPG\n3. 1236－38\u200b\n4. 第1240张\n5. 9999。\n共5张，谢谢🙏',
  );
  await until('the parsed list', async () => (await textOf(page, '#view-find .parsed-count'))[0] === '读出 7 个编号');
  assert.deepEqual(await textOf(page, '#view-find .parsed .numbers .chip'), [
    '1234',
    '1235',
    '1236',
    '1237',
    '1238',
    '1240',
    '9999',
  ]);
  assert.deepEqual(await textOf(page, '#view-find .unread .chip'), [], 'greetings and thanks are no unread pieces');
  assert.deepEqual(await textOf(page, '#view-find .notes li'), [
    '1. 2. 3. … 是列表的序号，没有当作照片编号',
    '名单上写着共 5 张，读出了 7 个编号，请核对',
  ]);

  await clickButton(page, '#view-find', '查找照片');
  await until('the matches', async () => (await textOf(page, '#view-find .match-row')).length === 5);
  assert.deepEqual(await textOf(page, '#view-find .missing .chip'), ['1237', '9999']);
  assert.deepEqual(await textOf(page, '#view-find .match-row .match-number'), ['1240', '1234', '1235', '1236', '1238']);
  assert.deepEqual(await textOf(page, '#view-find .match-row[data-number="1236"] .shot-files'), [
    'IMG_1236.CR3 + IMG_1236.JPG',
  ]);
  // Two bodies gave 1240: both offered with camera and time; choose the Nikon.
  const offered = await textOf(page, '#view-find .match-row[data-number="1240"] .shot-meta');
  assert.equal(offered.length, 2);
  assert.ok(
    offered.some((t) => t.includes('Canon EOS 1000D') && t.includes('2008-07-01 17:27')),
    offered.join(' | '),
  );
  assert.ok(
    offered.some((t) => t.includes('NIKON D40') && t.includes('2006-12-16 12:42')),
    offered.join(' | '),
  );
  assert.equal(
    await page.run('return document.querySelector("#view-find .export-state").textContent'),
    '还有 1 个编号没有选择：1240',
  );
  // Every number to choose can be settled at once by folder or by body: the Nikon's body.
  assert.deepEqual(await textOf(page, '#view-find .settle [data-settle-by="folder"]'), [
    'A/（1 个编号）',
    'B/（1 个编号）',
  ]);
  await page.run(`
    for (const button of document.querySelectorAll('#view-find .settle [data-settle-by="camera"]'))
      if (button.textContent.includes('NIKON D40')) button.click();`);
  assert.deepEqual(
    await page.run(`return [...document.querySelectorAll('#view-find .match-row[data-number="1240"] .shot')]
      .filter((shot) => shot.querySelector('input').checked).map((shot) => shot.querySelector('.shot-meta').textContent)`),
    [offered.find((t) => t.includes('NIKON D40'))],
  );
  assert.ok(
    (await sent(page, 'save-number-list')).some(
      (e) => e.message.names.join(',') === '1234,1235,1236,1237,1238,1240,9999',
    ),
  );

  // The chat preset: JPG, long edge 2048, at most 500 KB; kept in the preferences.
  await clickButton(page, '#view-find .presets', '发给客户');
  await until('the preferences saved', async () =>
    (await sent(page, 'save-preferences')).some((e) => e.value === true && e.message.values.format === 'jpeg'),
  );
  const saved = (await sent(page, 'save-preferences')).filter((e) => e.value === true).at(-1).message.values;
  assert.deepEqual(
    [saved.format, saved['size-mode'], saved.edge, saved.limit, saved.folderName],
    ['jpeg', 'longEdge', 2048, 500, '挑片'],
  );

  await page.run('window.__tavrin.screens.find.setDestination(arguments[0])', work);
  await clickButton(page, '#view-find', '导出 5 个文件');
  await until('find-completed', async () => (await sent(page, 'find-completed')).some((e) => e.value === true), 120000);
  const [exported] = await sent(page, 'export');
  assert.deepEqual(exported.message.options, {
    format: 'jpeg',
    maxEdge: 2048,
    quality: 0.9,
    colorMode: 'full',
    sizeMode: 'longEdge',
    maxBytes: 500000,
  });
  assert.equal(exported.message.folderName, '挑片');
  assert.equal((await sent(page, 'find-completed'))[0].message.id, exported.value.id);

  const folder = join(work, '挑片');
  assert.deepEqual(readdirSync(folder).sort(), Object.keys(picks));
  for (const [name, { size }] of Object.entries(picks)) {
    const file = join(folder, name);
    assert.ok(statSync(file).size <= 500000, `${name} is ${statSync(file).size} bytes`);
    const info = imageInfo(file);
    const scale = Math.min(1, 2048 / Math.max(...size));
    assert.ok(
      Math.abs(info.width - Math.floor(size[0] * scale)) <= 2 &&
        Math.abs(info.height - Math.floor(size[1] * scale)) <= 2,
      `${name}: ${info.width}×${info.height}, expected about ${Math.floor(size[0] * scale)}×${Math.floor(size[1] * scale)}`,
    );
  }
  assert.equal(imageInfo(join(folder, 'IMG_1240.jpg')).model, 'NIKON D40');
  assert.match((await textOf(page, '#view-find .export-state'))[0], /导出完成：写入 5 个/);
});

test('a library linked as a symbolic link to a folder is read through the link, and says so', { skip }, async () => {
  const link = join(work, '婚礼链接');
  symlinkSync(join(work, 'library'), link);
  assert.equal(
    await page.runAsync(
      'const done = arguments[arguments.length - 1];' +
        'window.__tavrin.screens.find.link(arguments[0]).then(() => done(true), (e) => done(String(e)));',
      link,
    ),
    true,
  );
  const state = await until('the library in use', async () => {
    const [text] = await textOf(page, '#view-find .library-state');
    return text?.startsWith('正在使用“婚礼链接”') ? text : null;
  });
  assert.match(state, /：8 张，.*它是指向另一个文件夹的链接，已按链接读取$/);
  const shown = await page.run(
    'return [...document.querySelectorAll("#view-find .archive")].find((a) => a.dataset.path === arguments[0])?.textContent',
    link,
  );
  assert.match(shown, /8 张（按链接读取）/);
});
