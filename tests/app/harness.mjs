// Starts the real tavrin under the X server of xvfb-run, either directly or through
// WebKitWebDriver (plain W3C WebDriver over HTTP with Node's fetch), in a private home.
//   TAVRIN_APP   the program under test
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const app = process.env.TAVRIN_APP;
export const pages = join(dirname(fileURLToPath(import.meta.url)), 'pages');
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

if (!app) throw new Error('TAVRIN_APP is not set');
if (!process.env.DISPLAY) throw new Error('no DISPLAY: run under xvfb-run -a');

// Waits until `probe` returns a truthy value; fails saying what it waited for.
export async function waitFor(what, probe, timeoutMs = 60000, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

// A fresh home with its data and config folders; the app and WebDriver inherit it.
export function privateHome() {
  const home = mkdtempSync(join(tmpdir(), 'tavrin-app-test-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  // No session bus of the developer's desktop: every test is an app of its own.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR'])
    mkdirSync(env[key], { recursive: true, mode: 0o700 });
  return {
    home,
    env,
    statusFile: join(home, 'status.txt'),
    diagnosticFile: join(env.XDG_DATA_HOME, 'studio.tavrin', 'startup-diagnostic.txt'),
    // The web process may still be writing its caches for a moment after the app ends.
    remove: () => {
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        console.log(`left ${home}: ${error.message}`);
      }
    },
  };
}

// The lines of the app's --test-status file: { ms, what, text }.
export function statusLines(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => {
    const [ms, what, text] = line.split('\t');
    return { ms: Number(ms), what, text };
  });
}

// Starts the app directly; `stop()` ends it and resolves when it has gone.
export function startApp(home, args, program = app) {
  const child = spawn(program, args, { env: home.env, stdio: ['ignore', 'inherit', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// WebKitWebDriver with one session on the app; `close()` ends both.
export async function startSession(home, args) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: home.env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json.value)}`);
    return json.value;
  };
  await waitFor('WebKitWebDriver', () => request('GET', '/status').catch(() => false), 10000);
  const session = await request('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: app, args: ['--automation', ...args] } } },
  });
  const at = (path) => `/session/${session.sessionId}${path}`;
  const api = {
    request,
    // Runs a script in the page; its return value comes back.
    exec: (script, ...scriptArgs) => request('POST', at('/execute/sync'), { script, args: scriptArgs }),
    // Runs a script whose promise's outcome comes back as {value} or {error}.
    call: (script, ...scriptArgs) =>
      request('POST', at('/execute/async'), {
        script:
          'const done = arguments[arguments.length - 1];' +
          `Promise.resolve((async () => { ${script} })()).then((value) => done({ value }), ` +
          '(error) => done({ error: String(error && error.message || error) }));',
        args: scriptArgs,
      }),
    post: (message) => api.call('return await window.post(arguments[0]);', message),
    url: () => request('GET', at('/url')),
    screenshot: () => request('GET', at('/screenshot')),
    timeouts: (value) => request('POST', at('/timeouts'), value),
    close: async () => {
      try {
        await request('DELETE', at(''));
      } finally {
        driver.kill('SIGTERM');
      }
    },
  };
  await api.timeouts({ script: 120000 });
  await waitFor('the page to be ready', () => api.exec('return window.__tavrinReady === true'));
  return api;
}
