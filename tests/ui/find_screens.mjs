// Screenshots of 比对 with a report, 找片 with a parsed list and its matches, and the export
// options, for scripts/screens. Real folders built from the camera fixtures in `root`.

import { copyFileSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';

function place(root, fixtures, layout) {
  for (const [target, source] of Object.entries(layout)) {
    const to = join(root, target);
    mkdirSync(dirname(to), { recursive: true });
    copyFileSync(join(fixtures, source), to);
  }
}

const clickText = `
  const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim().startsWith(arguments[1]));
  if (!button) throw new Error('no button ' + arguments[1]);
  button.click();
  return true;`;

export async function shootCompareAndFind(driver, shot, root, fixtures) {
  const raw = 'raw/Canon-R6-pruned.CR3';
  const jpg = 'jpg/Canon EOS 1000D.jpg';
  place(join(root, 'shoot'), fixtures, {
    'RAW/IMG_0001.CR3': raw,
    'RAW/IMG_0002.CR3': raw,
    'RAW/IMG_0004.CR3': raw,
    'RAW/IMG_0005.CR3': raw,
    'RAW/第二天/IMG_0006.CR3': raw,
    'RAW/第二天/IMG_0008.CR3': raw,
    'JPG/IMG_0001.JPG': jpg,
    'JPG/IMG_0002.JPG': jpg,
    'JPG/IMG_0007.JPG': 'jpg/Nikon D40.jpg',
    'JPG/精选/IMG_0002.JPG': jpg,
  });
  await driver.run('document.getElementById("tab-compare").click(); return true;');
  await driver.run(
    `
    const view = window.__tavrin.screens.compare;
    view.setFolder('raw', arguments[0]);
    view.setFolder('jpg', arguments[1]);
    return true;`,
    join(root, 'shoot/RAW'),
    join(root, 'shoot/JPG'),
  );
  await driver.run(clickText, '#view-compare', '开始比对');
  await driver.waitFor('the comparison', 'return !document.querySelector("#view-compare .compare-results").hidden', {
    timeout: 60000,
  });
  await driver.run('document.querySelectorAll("#view-compare .compare-row input")[1].click(); return true;');
  await driver
    .waitFor(
      'thumbnails drawn',
      `
    const rows = [...document.querySelectorAll('#view-compare .compare-row:not([hidden]) .thumb')];
    return rows.length > 0 && rows.every((box) => { const img = box.querySelector('img'); return img && img.complete && img.naturalWidth > 0; });`,
      { timeout: 30000 },
    )
    .catch(() => {});
  await shot('compare-report');
  await driver.run(clickText, '#view-compare .toolbar', '移入废纸篓');
  await shot('compare-trash-confirmation');
  await driver.run('document.querySelector("#view-compare dialog").close(); return true;');

  const library = join(root, '2024-05-01 婚礼');
  place(library, fixtures, {
    'A/IMG_1234.JPG': 'jpg/canon-dslr.jpg',
    'A/IMG_1235.JPG': 'jpg/42_IndexError.jpg',
    'A/RAW/IMG_1236.CR3': raw,
    'A/IMG_1236.JPG': 'jpg/Panasonic Lumix DMC-LX7.jpg',
    'A/IMG_1238.JPG': 'jpg/Nikon D5000.jpg',
    'A/IMG_1240.JPG': jpg,
    'B/IMG_1240.JPG': 'jpg/Nikon D40.jpg',
  });
  try {
    execFileSync(
      'exiftool',
      [
        '-q',
        '-q',
        '-overwrite_original',
        '-TagsFromFile',
        join(library, 'A/RAW/IMG_1236.CR3'),
        '-Model',
        '-Make',
        '-SerialNumber',
        '-DateTimeOriginal',
        join(library, 'A/IMG_1236.JPG'),
      ],
      { stdio: 'ignore' },
    );
  } catch {
    // Without exiftool the pair shows as two shots to choose from; the screen still shows.
  }
  await driver.run('document.getElementById("tab-find").click(); return true;');
  await driver.runAsync(
    'const done = arguments[arguments.length - 1]; window.__tavrin.screens.find.link(arguments[0]).then(() => done(true), (e) => done(String(e)));',
    library,
  );
  await driver.run(
    `
    const text = document.querySelector('#view-find textarea');
    text.value = arguments[0];
    text.dispatchEvent(new Event('input', { bubbles: true }));
    return true;`,
    '您好！这次选这些：１２３４、１２３５，1236－38，第1240张，9999，1240-1234，谢谢',
  );
  await driver.waitFor(
    'the parsed list',
    'return document.querySelector("#view-find .parsed-count")?.textContent.startsWith("读出")',
  );
  await shot('find-list');
  await driver.run(clickText, '#view-find', '查找照片');
  await driver.waitFor('the matches', 'return document.querySelectorAll("#view-find .match-row").length > 0');
  await driver.run('document.querySelector("#view-find .match-summary").scrollIntoView(); return true;');
  await shot('find-matches');
  await driver.run(clickText, '#view-find .presets', '发给客户');
  await driver.run(
    `for (const shot of document.querySelectorAll("#view-find .match-row[data-number='1240'] .shot")) if (shot.textContent.includes("NIKON D40")) shot.querySelector("input").click(); return true;`,
  );
  await driver.run('window.__tavrin.screens.find.setDestination(arguments[0]); return true;', root);
  await driver.run(
    'document.querySelector("#view-find .export-options").closest(".panel").scrollIntoView(); return true;',
  );
  await shot('find-export-options');
}
