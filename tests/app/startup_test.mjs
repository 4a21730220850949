// The startup watchdog of the real app, started directly: a page that becomes ready, one that
// throws at start, one that never becomes ready, an incomplete interface, and "重新加载".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pages, privateHome, startApp, statusLines, waitFor } from './harness.mjs';

const failedLine = (home) => () => statusLines(home.statusFile).find((line) => line.what === 'failed');

async function withApp(page, extra, body) {
  const home = privateHome();
  const app = startApp(home, ['--ui', join(pages, page), '--test-status', home.statusFile, ...extra]);
  try {
    await body(home, app);
  } finally {
    await app.stop();
    home.remove();
  }
}

test('a ready page hides the startup panel, and a screenshot shows it', async () => {
  await withApp('ready', ['--startup-deadline', '300'], async (home) => {
    await waitFor('ready', () => statusLines(home.statusFile).some((line) => line.what === 'ready'));
    const shot = process.env.TAVRIN_SCREENSHOT || join(home.home, 'screenshot.png');
    await waitFor('the page to be painted', () => {
      execFileSync('import', ['-window', 'root', shot]);
      // The page's green banner, below the menu bar.
      const pixel = execFileSync('convert', [shot, '-format', '%[pixel:p{200,100}]', 'info:']).toString();
      return /srgb\(31,111,67\)|#1F6F43/i.test(pixel);
    }, 90000, 1000);
  });
});

test('a page that throws at start fails with the boot error in the diagnostic', async () => {
  await withApp('throws', [], async (home) => {
    const failed = await waitFor('the failure', failedLine(home));
    assert.equal(failed.text, 'Tavrin界面未能启动。请重试；如仍失败，请把启动诊断交给售后。');
    const loading = statusLines(home.statusFile).find((line) => line.what === 'loading');
    assert.ok(failed.ms - loading.ms < 20000, `failed ${failed.ms - loading.ms} ms after the load, before the deadline`);
    const diagnostic = readFileSync(home.diagnosticFile, 'utf8');
    assert.match(diagnostic, /^Version: 0\.1\.0\nSystem: .+\nTime: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\n/);
    assert.match(diagnostic, /the test page failed at start\n$/);
  });
});

test('a page that never becomes ready times out, and 重新加载 starts a new period', async () => {
  await withApp('never-ready', ['--startup-deadline', '2'], async (home, app) => {
    const first = await waitFor('the timeout', failedLine(home));
    assert.equal(first.text, '打开Tavrin超时。请重试；如仍失败，请把启动诊断交给售后。');
    assert.ok(first.ms >= 2000, `timed out after ${first.ms} ms`);
    assert.match(readFileSync(home.diagnosticFile, 'utf8'), /\nStartup timed out\n$/);
    // The retry button has the focus after a failure: a real key press on it.
    const window = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(app.child.pid)])
      .toString().trim().split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', window]);
    execFileSync('xdotool', ['key', 'Return']);
    const second = await waitFor('the second timeout', () =>
      statusLines(home.statusFile).filter((line) => line.what === 'failed')[1]);
    const reload = statusLines(home.statusFile).filter((line) => line.what === 'loading')[1];
    assert.ok(reload, 'a second load started');
    assert.ok(second.ms - reload.ms >= 2000, `the new period lasted ${second.ms - reload.ms} ms`);
  });
});

test('an interface without app.css fails as incomplete', async () => {
  await withApp('missing-css', [], async (home) => {
    const failed = await waitFor('the failure', failedLine(home));
    assert.equal(failed.text, '安装包中的界面文件无法读取。请重新安装完整的Tavrin。');
    assert.match(readFileSync(home.diagnosticFile, 'utf8'), /app\.css/);
  });
});
