// The real app driven through WebKitWebDriver: the page's door to the bridge, the refusal of
// inner frames, the navigation policy, and a long command beside a responsive page.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { pages, privateHome, sleep, startSession, waitFor } from './harness.mjs';

const fixtures = existsSync(process.env.TAVRIN_FIXTURES || '') ? process.env.TAVRIN_FIXTURES : null;
let home;
let page;

before(async () => {
  home = privateHome();
  page = await startSession(home, ['--ui', join(pages, 'ready'), '--startup-deadline', '300']);
});

after(async () => {
  await page?.close();
  home?.remove();
});

test('a message reaches the bridge and its reply resolves the promise', async () => {
  const reply = await page.post({ command: 'app-info' });
  assert.equal(reply.value.version, '0.1.0');
  assert.equal(reply.value.updatesAvailable, false);
  // A main-thread command that writes, then reads back through a second message.
  assert.deepEqual(await page.post({ command: 'set-sound-setting', enabled: false }), { value: false });
  assert.deepEqual(await page.post({ command: 'sound-setting' }), { value: false });
  // A background command with an array value.
  assert.deepEqual(await page.post({ command: 'folder-entries', path: join(pages, 'ready') }).then(
    (r) => ({ value: [...r.value].sort() })), { value: ['app.css', 'app.js', 'frame.html', 'index.html', 'other.html'] });
});

test('an error text rejects the promise', async () => {
  assert.deepEqual(await page.post({ command: 'no-such-command' }), { error: '未知操作' });
  assert.deepEqual(await page.post({ command: 'reveal', path: '/no/such/folder' }),
    { error: '文件夹不存在或硬盘未连接，请连接硬盘后重试' });
  assert.deepEqual(await page.post('not an object'), { error: '无效请求' });
  assert.deepEqual(await page.post({ command: 42 }), { error: '无效请求' });
});

test('a message from an inner frame is refused', async () => {
  const result = await waitFor('the inner frame to report', () => page.exec('return window.__frameResult || null'));
  assert.deepEqual(result, { error: '无效请求' });
});

test('the inlined script keeps its closing-tag text', async () => {
  assert.equal(await page.exec('return window.__scriptEnd'), '</script>');
});

test('navigation outside the interface folder does nothing', async () => {
  const start = await page.url();
  for (const target of ['https://example.com/', pathToFileURL('/etc/hostname').href,
    pathToFileURL(join(pages, 'throws', 'index.html')).href]) {
    await page.exec('location.href = arguments[0]', target);
    await sleep(700);
    assert.equal(await page.url(), start, target);
    assert.equal(await page.exec('return window.__tavrinReady'), true, target);
  }
  // A new window is never opened, not even for a page of our own.
  await page.exec('window.open("other.html")');
  await sleep(300);
  assert.equal(await page.url(), start);
});

test('a long command runs while the page stays responsive', { skip: !fixtures && 'no camera fixtures' }, async () => {
  const result = await page.call(
    'const before = window.__ticks; const started = performance.now();' +
    'const scan = window.post({ command: "scan", paths: [arguments[0]], metadata: true, tags: true });' +
    'const statuses = [];' +
    'let done = false; scan.finally(() => { done = true; });' +
    'while (!done) { statuses.push(await window.post({ command: "scan-status" })); await new Promise((r) => setTimeout(r, 20)); }' +
    'const photos = await scan;' +
    'return { photos: photos.length, ticks: window.__ticks - before, ms: performance.now() - started, ' +
    '  runningSeen: statuses.some((s) => s.running) };',
    fixtures);
  assert.ok(result.value, JSON.stringify(result));
  const { photos, ticks, ms, runningSeen } = result.value;
  assert.ok(photos > 0, `photos ${photos}`);
  assert.ok(runningSeen, 'scan-status answered while the scan ran');
  // The 50 ms timer kept ticking: at least half its ticks arrived during the scan.
  assert.ok(ticks >= Math.floor(ms / 50 / 2), `${ticks} ticks in ${ms} ms`);
});

test('a link to a page inside the folder opens', async () => {
  await page.exec('location.href = "other.html"');
  await waitFor('other.html', async () => (await page.url()).endsWith('/other.html'));
});
