// Screenshots of each screen with real data, for a person to look at:
//   scripts/screens  →  build/screens/*.png
// Two folders of fixture photos are announced as cards (the call the app makes when one is
// inserted), scanned, imported at once into two disk folders (two job cards open, at the
// default window and the smallest), imported once more with a backup on another disk, and
// verified again after one copy is damaged and another removed. Every screen is also shot at the smallest window. The pictures are taken from the
// X display.

import { writeFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { privateHome, launch } from './launch.mjs';
import { makeCardTree } from './card_image.mjs';
import { page } from './webdriver.mjs';
import { shootCompareAndFind } from './find_screens.mjs';

const out = process.argv[2];
const fixtures = process.env.TAVRIN_FIXTURES;
mkdirSync(out, { recursive: true });

// The window's default size and the smallest it allows (app/main_window.cc).
const normal = { width: 1160, height: 790 };
const smallest = { width: 820, height: 620 };

const home = privateHome();
// Under Xvfb the web view's DMA-BUF frames never reach the X server, which then shows an empty
// window; with shared-memory frames the display holds what the window draws, and the
// pictures are taken from there.
home.env.WEBKIT_DISABLE_DMABUF_RENDERER = '1';
const cards = [join(home.home, 'EOS_DIGITAL'), join(home.home, 'NIKON_Z8')];
const disks = [join(home.home, 'disk', '照片'), join(home.home, 'backup', '照片')];
for (const disk of disks) mkdirSync(disk, { recursive: true });
// Large files first on each card, so both jobs are seen running.
makeCardTree(cards[0], fixtures, { bigFiles: 16 });
makeCardTree(cards[1], fixtures, { bigFiles: 12 });

const run = await launch(home, { ui: process.env.TAVRIN_UI, cardMounts: cards });
const { driver } = run;
const windowId = () =>
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tavrin$'], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .pop();
// The app's own zoom (its menu's keys), typed into the window on the X display.
const zoom = async (level) => {
  if (!run.real) return;
  const keys = ['ctrl+0', ...Array(Math.round(Math.abs(level - 1) * 10)).fill(level > 1 ? 'ctrl+plus' : 'ctrl+minus')];
  execFileSync('xdotool', ['windowfocus', '--sync', windowId(), 'key', '--clearmodifiers', ...keys]);
};
const size = (rect) => driver.setWindowRect(rect).catch(() => {});
const shot = async (name) => {
  await new Promise((resolve) => setTimeout(resolve, 600));
  writeFileSync(join(out, `${name}.png`), await driver.windowShot());
  console.log(`screens: ${join(out, `${name}.png`)}`);
};
// Imports the photos of one source (its list shown, the others left out) into `root`.
const importSource = async (card, root, session) => {
  await driver.run(
    'document.querySelector(`.source[data-source="${arguments[0]}"] .source-open`).click(); return true;',
    card,
  );
  await driver.run(page.click, '#select-all');
  await driver.waitFor(
    'the chosen photos of other sources',
    'return !document.querySelector("#selection-hidden").hidden',
  );
  await driver.run(page.click, '#deselect-hidden');
  await driver.run(page.type, '#import-root', root);
  await driver.run(page.type, '#import-session', session);
  await driver.waitFor('the start button', 'return !document.querySelector("#start-import").disabled');
  await driver.run(page.click, '#start-import');
};
try {
  for (const card of cards) await driver.run('window.volumeMounted(arguments[0]); return true;', card);
  await driver.waitFor(
    'the scans',
    'return [...document.querySelectorAll(".source-summary")].filter((s) => s.textContent.includes("张")).length === 2',
    { timeout: 120000 },
  );
  await driver.run(page.type, '#import-root', disks[0]);
  await driver.run(page.type, '#import-session', '2024-05-01 张王婚礼');
  await driver.run(page.click, '#photo-list');
  await driver
    .waitFor('thumbnails', 'return document.querySelectorAll(".thumb:not(.empty-thumb)").length >= 6', {
      timeout: 30000,
    })
    .catch(() => {});
  await shot('import-scanned');
  // A filter that hides chosen photos: the list and the start button say so.
  await driver.run(
    'const s = document.querySelector("#filter-kind"); s.value = "RAW"; s.dispatchEvent(new Event("change")); return true;',
  );
  await shot('import-filtered');
  await driver.run(
    'const s = document.querySelector("#filter-kind"); s.value = "all"; s.dispatchEvent(new Event("change")); return true;',
  );

  await importSource(cards[0], disks[0], '2024-05-01 张王婚礼');
  await importSource(cards[1], disks[1], '2024-05-01 张王婚礼');
  await driver
    .waitFor(
      'two running jobs with speed',
      'return [...document.querySelectorAll(".job-stats")].filter((s) => /\\/s/.test(s.textContent)).length === 2',
      {
        timeout: 60000,
      },
    )
    .catch(() => {});
  await shot('import-two-jobs-running');
  await size(smallest);
  await shot('import-two-jobs-running-minimum');
  await size(normal);
  // Another screen while the imports run: the jobs are short lines at the foot.
  await driver.run(page.click, '#tab-compare');
  await shot('compare-while-importing');
  await driver.run(page.click, '#tab-import');
  await driver.waitFor('the end of the jobs', 'return window.__tavrin.tracker.running().length === 0', {
    timeout: 300000,
  });
  await shot('import-done');
  await driver.run('for (const b of document.querySelectorAll(".job.folded .job-expand")) b.click(); return true;');
  await shot('import-two-jobs-open');
  await size(smallest);
  await shot('import-two-jobs-open-minimum');
  await size(normal);
  await driver.run(
    'for (const b of document.querySelectorAll(".job:not(.folded) .job-expand")) b.click(); return true;',
  );

  // A backup on another disk (tmpfs stands for one): refused on the main disk, then previewed
  // with its switch, and the job's card with both destinations.
  const backupRoot = join(mkdtempSync('/dev/shm/tavrin-screens-'), '照片');
  mkdirSync(backupRoot);
  await driver.run(
    'document.querySelector(`.source[data-source="${arguments[0]}"] .source-open`).click(); return true;',
    cards[0],
  );
  await driver.run(page.click, '#select-all');
  await driver.run(page.click, '#deselect-hidden');
  await driver.run(page.type, '#import-root', disks[0]);
  await driver.run(page.type, '#import-session', '2024-05-02 备份');
  await driver.run(page.type, '#import-backup', disks[1]);
  await driver.waitFor('the refusal', 'return document.querySelector("#import-backup-message").textContent !== ""');
  await shot('import-backup-refused');
  await driver.run(page.type, '#import-backup', backupRoot);
  await driver.waitFor('the start button', 'return !document.querySelector("#start-import").disabled');
  await shot('import-backup-set');
  await driver.run(page.click, '#start-import');
  await driver.waitFor('the backup job', 'return window.__tavrin.tracker.running().length === 0', { timeout: 300000 });
  await driver.run('document.querySelector(".job.folded .job-expand")?.click(); return true;');
  await shot('import-backup-done');
  await driver.run(
    'for (const b of document.querySelectorAll(".job:not(.folded) .job-expand")) b.click(); return true;',
  );
  await driver.run(page.click, '#clear-backup');

  // 复核 of the destination after one photo changed and another went missing.
  const session = join(disks[0], '2024-05-01 张王婚礼');
  const jpgs = readdirSync(join(session, 'JPG')).sort();
  const changed = join(session, 'JPG', jpgs[0]);
  const bytes = readFileSync(changed);
  bytes[bytes.length >> 1] ^= 0xff;
  writeFileSync(changed, bytes);
  rmSync(join(session, 'JPG', jpgs[1]));
  await driver.run('document.querySelector(`.verify-button[title="${arguments[0]}"]`).click(); return true;', disks[0]);
  await driver.waitFor(
    'the verification',
    'return [...window.__tavrin.tracker.jobs.values()].some((j) => j.kind === "verify" && j.ended)',
    { timeout: 120000 },
  );
  await shot('verify-result');
  // Ended cards fold to a line each; the sources and the list keep their room, down to the
  // smallest window at every zoom the menu offers.
  await size(smallest);
  for (const level of [1, 0.8, 1.4]) {
    await zoom(level);
    await shot(`import-minimum-zoom-${level}`);
  }
  await zoom(1);
  await driver.run(page.click, '.job[data-state="failed"] .job-expand');
  await shot('verify-result-open-minimum');
  await size(normal);
  await driver.run(page.click, '#tab-settings');
  await driver.waitFor(
    'settings',
    'return [...document.querySelectorAll("#view-settings .about-line")].some((line) => line.textContent.includes("版本"))',
  );
  await shot('settings');
  await driver.run('document.querySelector("#verify-heading").scrollIntoView(); return true;');
  await shot('settings-verify');
  await driver.run(page.click, '#tab-help');
  await driver.waitFor('the guide', 'return (document.querySelector("#help-document")?.textContent || "").length > 50');
  await driver.run(page.type, '#feedback-message', '导入很顺利，想要按机身分文件夹。');
  await driver.run(page.click, '#feedback-send');
  await driver.waitFor(
    'the feedback answer',
    'return document.querySelector("#feedback-status")?.textContent.startsWith("未能发送")',
  );
  await shot('help');
  for (const id of await driver.run('return [...window.__tavrin.tracker.jobs.keys()]'))
    await driver.run('window.__tavrin.tracker.dismiss(arguments[0]); return true;', id);
  await shootCompareAndFind(driver, shot, home.home, fixtures);
  // Every screen at the smallest window.
  await size(smallest);
  for (const screen of ['import', 'compare', 'find', 'settings', 'help']) {
    await driver.run(page.click, `#tab-${screen}`);
    await driver.run('document.querySelector(".view:not([hidden])").scrollTop = 0; return true;');
    await shot(`${screen}-minimum`);
  }
  // Smaller than the window allows (a window manager that ignores its limits): the page keeps
  // its smallest layout and scrolls.
  if (run.real) {
    execFileSync('xdotool', ['windowsize', '--sync', windowId(), '400', '300']);
    await driver.run(page.click, '#tab-import');
    await shot('import-400x300');
  }
} finally {
  await run.close();
  home.remove();
  for (const name of readdirSync('/dev/shm').filter((n) => n.startsWith('tavrin-screens-')))
    rmSync(join('/dev/shm', name), { recursive: true, force: true });
}
