// The panels of the real app, answered with real key presses: "pick" through the file
// chooser (chosen and cancelled), the save panel of "export-diagnostics", the page's download
// through its save panel, and the completion sound where no sound server runs.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pages, privateHome, sleep, startSession, waitFor } from './harness.mjs';

const xdotool = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();
let home;
let page;

before(async () => {
  home = privateHome();
  page = await startSession(home, ['--ui', join(pages, 'ready'), '--startup-deadline', '300']);
});

after(async () => {
  await page?.close().catch(() => {});
  home?.remove();
});

// Waits for the panel titled `title`, then types into it.
async function answerPanel(title, ...keys) {
  const window = await waitFor(`the panel ${title}`, () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    } catch {
      return null;
    }
  });
  await sleep(1000);
  xdotool('windowfocus', '--sync', window);
  for (const key of keys) {
    if (key.type) {
      xdotool('type', '--delay', 20, key.type);
    } else {
      xdotool('key', '--clearmodifiers', key);
    }
    await sleep(300);
  }
}

// Starts a message whose answer waits for a panel; `finish` collects it.
const startMessage = (message) =>
  page.exec('window.__answer = window.post(arguments[0]).then((value) => ({ value }), (e) => ({ error: e.message }));', message);
const finish = () => page.call('return await window.__answer;');

test('pick chooses a file in the chooser, and cancelling chooses nothing', async () => {
  const file = join(home.home, 'list.txt');
  writeFileSync(file, '1234');
  await startMessage({ command: 'pick', directories: false, files: true, multiple: false, title: 'pick-a-file' });
  await answerPanel('pick-a-file', 'ctrl+l', { type: file }, 'Return');
  assert.deepEqual(await finish(), { value: { value: [file] } });

  await startMessage({ command: 'pick', title: 'pick-a-folder' });
  await answerPanel('pick-a-folder', 'Escape');
  assert.deepEqual(await finish(), { value: { value: [] } });
});

test('export-diagnostics saves where the save panel says', async () => {
  const target = join(home.home, 'saved', 'diagnostics.json');
  mkdirSync(join(home.home, 'saved'));
  await startMessage({ command: 'export-diagnostics' });
  await answerPanel('保存', 'ctrl+a', { type: target }, 'Return');
  assert.deepEqual(await finish(), { value: { value: true } });
  assert.ok(JSON.parse(readFileSync(target, 'utf8')), 'the report is JSON');
});

test('a blob download goes through the save panel', async () => {
  const target = join(home.home, 'saved', 'sample.csv');
  await page.exec(
    'const a = document.createElement("a");' +
    'a.href = URL.createObjectURL(new Blob(["编号\\n1234\\n"], { type: "text/csv" }));' +
    'a.download = "sample.csv"; document.body.append(a); a.click();');
  await answerPanel('保存示例选片清单', 'ctrl+a', { type: target }, 'Return');
  await waitFor('the download', () => existsSync(target) && readFileSync(target, 'utf8') === '编号\n1234\n');
});

test('the completion sound plays nowhere without a sound server, and the reply still comes', async () => {
  assert.deepEqual(await page.post({ command: 'find-completed', id: 'run-1' }), { value: true });
});
