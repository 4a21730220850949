// The window of the real app started directly: zoom through its keyboard shortcuts, one
// instance per session, and the page's process dying under it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pages, privateHome, sleep, startApp, statusLines, waitFor } from './harness.mjs';

const xdotool = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();
const linesOf = (home, what) => statusLines(home.statusFile).filter((line) => line.what === what);

async function withReadyApp(env, body, home = privateHome()) {
  Object.assign(home.env, env);
  const app = startApp(home, ['--ui', join(pages, 'ready'), '--test-status', home.statusFile, '--startup-deadline', '300']);
  await runReady(home, app, env, body);
}

async function runReady(home, app, env, body) {
  try {
    await waitFor('ready', () => linesOf(home, 'ready').length > 0, 120000);
    await body(home, app);
  } finally {
    await app.stop();
    if (!env.keepHome) home.remove();
  }
}

// The app's window titled `title`, once it is mapped.
const windowOf = (pid, title) =>
  waitFor(`the window ${title}`, () => {
    try {
      return xdotool('search', '--onlyvisible', '--pid', pid).split('\n').find((id) => xdotool('getwindowname', id) === title);
    } catch {
      return null;
    }
  });

const windowSize = async (pid) =>
  xdotool('getwindowgeometry', await windowOf(pid, 'Tavrin')).match(/Geometry: (\d+x\d+)/)[1];

// Key presses into the app's window titled `title`.
async function pressKeysIn(pid, title, ...keys) {
  const window = await windowOf(pid, title);
  xdotool('windowfocus', '--sync', window);
  for (const key of keys) xdotool('key', '--clearmodifiers', key);
}

test('zoom steps by 0.1 between 0.8 and 1.4, and 实际大小 returns to 1.0', async () => {
  await withReadyApp({}, async (home, app) => {
    await pressKeysIn(app.child.pid, 'Tavrin', 'ctrl+equal', 'ctrl+equal', 'ctrl+equal', 'ctrl+equal', 'ctrl+equal');
    await waitFor('five zoom steps', () => linesOf(home, 'zoom').length === 5);
    assert.deepEqual(linesOf(home, 'zoom').map((line) => line.text), ['1.1', '1.2', '1.3', '1.4', '1.4']);
    await pressKeysIn(app.child.pid, 'Tavrin', 'ctrl+0', 'ctrl+minus', 'ctrl+minus', 'ctrl+minus');
    await waitFor('four more', () => linesOf(home, 'zoom').length === 9);
    assert.deepEqual(linesOf(home, 'zoom').slice(5).map((line) => line.text), ['1.0', '0.9', '0.8', '0.8']);
  });
});

test('关于Tavrin in the menu bar shows the About alert', async () => {
  await withReadyApp({}, async (home, app) => {
    await windowOf(app.child.pid, 'Tavrin');
    // Without a window manager the window sits at 0,0: the menu "Tavrin", then its first item.
    xdotool('mousemove', 25, 13, 'click', 1);
    await sleep(1500);
    xdotool('mousemove', 50, 45, 'click', 1);
    await waitFor('the About alert', () => linesOf(home, 'alert').some((line) => line.text === 'Tavrin'));
    await windowOf(app.child.pid, 'Tavrin');
  });
});

test('a second start brings the running window to the front', async () => {
  // A private session bus, where the first instance owns studio.tavrin.
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const address = await new Promise((resolve) => bus.stdout.once('data', (data) => resolve(data.toString().trim())));
    await withReadyApp({ DBUS_SESSION_BUS_ADDRESS: address }, async (home) => {
      const second = spawn(process.env.TAVRIN_APP, [], { env: home.env, stdio: 'inherit' });
      const code = await new Promise((resolve) => second.on('exit', resolve));
      assert.equal(code, 0);
      await waitFor('the first window to come forward', () => linesOf(home, 'present').length === 1);
      assert.equal(linesOf(home, 'loading').length, 1, 'no second interface was loaded');
    });
  } finally {
    bus.kill();
  }
});

// The processes below `pid`, by their parent links in /proc.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(entry);
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (p) => (children.get(String(p)) || []).forEach((child) => { found.push(child); walk(child); });
  walk(pid);
  return found;
}

test('when the page process dies, 重新加载 in the alert loads the interface again', async () => {
  await withReadyApp({}, async (home, app) => {
    const webProcesses = descendants(app.child.pid).filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith('/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/WebKitWebProcess');
      } catch {
        return false;
      }
    });
    assert.ok(webProcesses.length > 0, 'found the web process');
    for (const pid of webProcesses) process.kill(Number(pid), 'SIGKILL');
    await waitFor('the alert', () => linesOf(home, 'alert').some((line) => line.text === '界面进程已停止'));
    await sleep(500);
    await pressKeysIn(app.child.pid, '界面进程已停止', 'Return');
    await waitFor('the second load', () => linesOf(home, 'ready').length === 2, 120000);
    assert.equal(linesOf(home, 'loading').length, 2);
  });
});

test('the window opens at 1160×790, and at the size it had when it was quit', async () => {
  const home = privateHome();
  try {
    await withReadyApp({ keepHome: true }, async (_, app) => {
      assert.equal(await windowSize(app.child.pid), '1160x790');
      const window = await windowOf(app.child.pid, 'Tavrin');
      xdotool('windowsize', '--sync', window, 1000, 700);
      await sleep(1000);
      await pressKeysIn(app.child.pid, 'Tavrin', 'ctrl+q');
      assert.deepEqual(await app.exited, { code: 0, signal: null });
      const saved = JSON.parse(readFileSync(join(home.env.XDG_CONFIG_HOME, 'Tavrin', 'defaults.json'), 'utf8'));
      assert.deepEqual(saved.TavrinTrialWindow, { width: 1000, height: 700, maximized: false });
    }, home);
    await withReadyApp({}, async (_, app) => {
      assert.equal(await windowSize(app.child.pid), '1000x700');
    }, home);
  } finally {
    home.remove();
  }
});

test('a card mounted while the page loads is announced once it is ready', { skip: process.getuid() !== 0 && 'needs root' },
  async () => {
    const home = privateHome();
    const card = join(home.home, 'card');
    mkdirSync(card);
    const content = join(home.home, 'content');
    mkdirSync(join(content, 'DCIM'), { recursive: true });
    const image = join(home.home, 'card.img');
    execFileSync('truncate', ['-s', '16M', image]);
    execFileSync('mkfs.ext4', ['-q', '-d', content, image]);
    const app = startApp(home, ['--ui', join(pages, 'slow-ready'), '--test-status', home.statusFile,
      '--startup-deadline', '300', '--card-mount', card]);
    let mounted = false;
    try {
      await waitFor('loading', () => linesOf(home, 'loading').length > 0);
      execFileSync('mount', ['-o', 'loop', image, card]);
      mounted = true;
      await waitFor('the announcement', () => linesOf(home, 'volume').length > 0, 120000);
      const [ready] = linesOf(home, 'ready');
      const [volume] = linesOf(home, 'volume');
      assert.ok(ready && ready.ms <= volume.ms, `ready at ${ready?.ms}, announced at ${volume.ms}`);
      assert.equal(volume.text, card);
    } finally {
      await app.stop();
      if (mounted) execFileSync('umount', ['-d', card]);
      home.remove();
    }
  });
