// Screenshots of each screen with real data, for a person to look at:
//   scripts/screens  →  build/screens/*.png
// A folder of fixture photos is announced as a card (the call the app makes when one is
// inserted), scanned, imported into a temporary disk folder and verified again after one
// copy is damaged and another removed. The pictures are taken from the X display.

import { writeFileSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { privateHome, launch } from './launch.mjs';
import { makeCardTree } from './card_image.mjs';
import { page } from './webdriver.mjs';
import { shootCompareAndFind } from './find_screens.mjs';

const out = process.argv[2];
const fixtures = process.env.TAVRIN_FIXTURES;
mkdirSync(out, { recursive: true });

const home = privateHome();
// Under Xvfb the web view's DMA-BUF frames never reach the X server, which then shows an empty
// window; with shared-memory frames the display holds what the window draws, and the
// pictures are taken from there.
home.env.WEBKIT_DISABLE_DMABUF_RENDERER = '1';
const card = join(home.home, 'EOS_DIGITAL');
const disk = join(home.home, 'disk', '照片');
mkdirSync(disk, { recursive: true });
makeCardTree(card, fixtures, { bigFiles: 24 }); // enough for the running job to be seen

const run = await launch(home, { ui: process.env.TAVRIN_UI, cardMounts: [card] });
const { driver } = run;
// The app's own zoom (its menu's keys), typed into the window on the X display.
const zoom = async (level) => {
  if (!run.real) return;
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tavrin$'], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .pop();
  const keys = ['ctrl+0', ...Array(Math.round(Math.abs(level - 1) * 10)).fill(level > 1 ? 'ctrl+plus' : 'ctrl+minus')];
  execFileSync('xdotool', ['windowfocus', '--sync', id, 'key', '--clearmodifiers', ...keys]);
};
const shot = async (name) => {
  await new Promise((resolve) => setTimeout(resolve, 600));
  writeFileSync(join(out, `${name}.png`), await driver.windowShot());
  console.log(`screens: ${join(out, `${name}.png`)}`);
};
try {
  await driver.run('window.volumeMounted(arguments[0]); return true;', card);
  await driver.waitFor('the scan', 'return document.querySelector(".source-summary")?.textContent.includes("张")', {
    timeout: 120000,
  });
  await driver.run(page.type, '#import-root', disk);
  await driver.run(page.type, '#import-session', '2024-05-01 张王婚礼');
  await driver.run(page.click, '#photo-list');
  await driver
    .waitFor('thumbnails', 'return document.querySelectorAll(".thumb:not(.empty-thumb)").length >= 6', {
      timeout: 30000,
    })
    .catch(() => {});
  await shot('import-scanned');
  await driver.run(page.click, '#start-import');
  await driver
    .waitFor(
      'a running job with speed',
      'return /\\/s/.test(document.querySelector(".job-stats")?.textContent || "")',
      { timeout: 60000 },
    )
    .catch(() => {});
  await shot('import-running');
  await driver.setWindowRect({ width: 820, height: 620 }).catch(() => {});
  await shot('import-running-minimum');
  await driver.setWindowRect({ width: 1160, height: 790 }).catch(() => {});
  // Another screen while the import runs: the job is one short line at the foot.
  await driver.run(page.click, '#tab-compare');
  await shot('compare-while-importing');
  await driver.run(page.click, '#tab-import');
  await driver.waitFor('the end of the job', 'return document.querySelector(".job")?.dataset.state !== "running"', {
    timeout: 300000,
  });
  await shot('import-done');
  // 复核 of the destination after one photo changed and another went missing.
  const session = join(disk, '2024-05-01 张王婚礼');
  const jpgs = readdirSync(join(session, 'JPG')).sort();
  const changed = join(session, 'JPG', jpgs[0]);
  const bytes = readFileSync(changed);
  bytes[bytes.length >> 1] ^= 0xff;
  writeFileSync(changed, bytes);
  rmSync(join(session, 'JPG', jpgs[1]));
  await driver.run(page.click, '.job[data-state="done"] .verify-button');
  await driver.waitFor(
    'the verification',
    'return [...window.__tavrin.tracker.jobs.values()].some((j) => j.kind === "verify" && j.ended)',
    { timeout: 120000 },
  );
  await shot('verify-result');
  // Ended cards fold to a line each; the sources and the list keep their room, down to the
  // smallest window at every zoom the menu offers.
  await driver.setWindowRect({ width: 820, height: 620 }).catch(() => {});
  for (const level of [1, 0.8, 1.4]) {
    await zoom(level);
    await shot(`import-minimum-zoom-${level}`);
  }
  await zoom(1);
  await driver.run(page.click, '.job[data-state="failed"] .job-expand');
  await shot('verify-result-open-minimum');
  await driver.setWindowRect({ width: 1160, height: 790 }).catch(() => {});
  await driver.run(page.click, '#tab-settings');
  await driver.waitFor(
    'settings',
    'return document.querySelector("#view-settings .about-line")?.textContent.includes("版本")',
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
  await driver.run(page.click, '#tab-import');
  await driver.run('document.querySelector("#jobs").hidden = true; return true;');
  await driver.setWindowRect({ width: 820, height: 620 }).catch(() => {});
  await shot('import-minimum-window');
} finally {
  await run.close();
  home.remove();
}
