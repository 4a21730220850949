// The window around the page, driven through WebKitWebDriver with real input from xdotool: a
// real file drop, mount notices of loop-mounted images (as root), and quitting while an
// import runs.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { pages, privateHome, sleep, startSession, statusLines, waitFor } from './harness.mjs';

const root = process.getuid() === 0;
const xdotool = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();
let home;
let page;
let appPid;

const events = (kind) => page.exec('return window.__events').then((all) => all.filter((e) => e.kind === kind));

// A window of the app's process by its title.
function appWindow(title) {
  for (const id of xdotool('search', '--onlyvisible', '--pid', appPid).split('\n')) {
    if (id && xdotool('getwindowname', id) === title) return id;
  }
  throw new Error(`no window ${title}`);
}

function pressKeys(title, ...keys) {
  const window = appWindow(title);
  xdotool('windowfocus', '--sync', window);
  for (const key of keys) xdotool('key', '--clearmodifiers', key);
}

before(async () => {
  home = privateHome();
  page = await startSession(home, ['--ui', join(pages, 'ready'), '--startup-deadline', '300',
    '--test-status', home.statusFile, '--card-mount', join(home.home, 'card')]);
  appPid = execFileSync('pgrep', ['-f', '--', `--test-status ${home.statusFile}`]).toString().trim().split('\n')[0];
});

after(async () => {
  await page?.close().catch(() => {});
  home?.remove();
});

test('a real drop of files delivers their paths to the page', async () => {
  const folder = join(home.home, 'drop files');
  mkdirSync(folder);
  const files = [join(folder, 'IMG 0001.JPG'), join(folder, "它's.cr2")];
  for (const file of files) writeFileSync(file, 'x');
  const source = spawn(process.env.TAVRIN_DRAG_SOURCE, files, { env: home.env, stdio: 'ignore' });
  try {
    const window = xdotool('search', '--sync', '--onlyvisible', '--name', '^drag-source$').split('\n')[0];
    // Without a window manager every window starts at 0,0: move the source beside the app's.
    xdotool('windowmove', '--sync', window, 1200, 100);
    await sleep(500);
    xdotool('mousemove', 1280, 150, 'mousedown', 1);
    for (const [x, y] of [[1270, 160], [1200, 200], [1000, 300], [800, 350], [600, 400], [500, 400]]) {
      xdotool('mousemove', x, y);
      await sleep(150);
    }
    await sleep(500);
    xdotool('mouseup', 1);
    const [drop] = await waitFor('the drop', () => events('drop').then((found) => found.length && found));
    assert.deepEqual(drop.paths, files);
    assert.ok(Math.abs(drop.x - 500) <= 2, `x ${drop.x}`);
    assert.ok((await events('hover')).length > 0, 'hovering was reported');
  } finally {
    source.kill();
  }
});

test('a disk image is not announced unless declared a card, and never with both switches off',
  { skip: !root && 'needs root for loop devices' }, async () => {
    const content = join(home.home, 'image-content');
    mkdirSync(join(content, 'DCIM', '100CANON'), { recursive: true });
    const image = join(home.home, 'card.img');
    execFileSync('truncate', ['-s', '16M', image]);
    execFileSync('mkfs.ext4', ['-q', '-d', content, image]);
    const device = execFileSync('losetup', ['-f', '--show', image]).toString().trim();
    const mounted = [];
    const mount = (point) => {
      mkdirSync(point, { recursive: true });
      execFileSync('mount', [device, point]);
      mounted.push(point);
    };
    const unmount = () => { execFileSync('umount', [mounted.pop()]); };
    try {
      // A loop-mounted image holding DCIM is a disk image: not announced.
      mount(join(home.home, 'plain-image'));
      await sleep(3000);
      unmount();
      assert.deepEqual(await events('volume'), []);

      // Declared a card, the same image reaches the page once.
      const card = join(home.home, 'card');
      mount(card);
      const [first] = await waitFor('the card', () => events('volume').then((found) => found.length && found));
      assert.equal(first.path, card);
      await sleep(2000);
      assert.equal((await events('volume')).length, 1);
      unmount();

      // With both switches off, nothing is announced.
      const saved = await page.post({ command: 'save-preferences', values: { cardReminder: false, cardAutoScan: false } });
      assert.deepEqual(saved, { value: true });
      mount(card);
      await sleep(3000);
      assert.equal((await events('volume')).length, 1);
      unmount();

      // One switch on is enough.
      await page.post({ command: 'save-preferences', values: { cardReminder: false, cardAutoScan: true } });
      mount(card);
      await waitFor('the second announcement', () => events('volume').then((found) => found.length === 2));
    } finally {
      while (mounted.length) unmount();
      execFileSync('losetup', ['-d', device]);
    }
  });

test('quitting while an import runs shows the alert and the app keeps running; after it, quitting quits', async () => {
  const source = join(home.home, 'import-card', 'DCIM', '100TEST');
  mkdirSync(source, { recursive: true });
  for (let i = 0; i < 1500; i++) writeFileSync(join(source, `IMG_${String(i).padStart(4, '0')}.JPG`), randomBytes(16384));
  const destination = join(home.home, 'import-destination');
  mkdirSync(destination);
  const started = await page.call(
    'const photos = await window.post({ command: "scan", paths: [arguments[0]] });' +
    'return await window.post({ command: "start", files: photos, destination: arguments[1] });',
    join(home.home, 'import-card'), destination);
  assert.ok(started.value?.running, JSON.stringify(started));
  const alerts = () => statusLines(home.statusFile).filter((l) => l.what === 'alert' && l.text === '暂时无法完成');

  pressKeys('Tavrin', 'ctrl+q');
  await waitFor('the alert', () => alerts().length === 1);
  await sleep(1000);
  assert.ok(existsSync(`/proc/${appPid}`), 'the app keeps running');
  assert.equal(await page.exec('return window.__tavrinReady'), true);
  pressKeys('暂时无法完成', 'Return');

  await page.post({ command: 'stop', id: started.value.id });
  await waitFor('the job to end', async () => !(await page.post({ command: 'status', id: started.value.id })).value.running);
  pressKeys('Tavrin', 'ctrl+q');
  await waitFor('the app to quit', () => !existsSync(`/proc/${appPid}`));
  assert.equal(alerts().length, 1);
});
