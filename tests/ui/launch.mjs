// Starts the page for end-to-end runs: the real app under WebKitWebDriver (TAVRIN_APP), or,
// where no app is built, MiniBrowser on the page served with a real tavrin-bridge
// (TAVRIN_BRIDGE; development only). Each run gets a private home.

import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver, freePort } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser';

export function privateHome() {
  const home = mkdtempSync(join(tmpdir(), 'tavrin-ui-test-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    GTK_A11Y: 'none',
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR'])
    mkdirSync(env[key], { recursive: true, mode: 0o700 });
  // The app's web process may still write its caches for a moment after the session ends.
  const remove = () => {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (error) {
      console.warn(`left behind: ${home} (${error.code})`);
    }
  };
  return { home, env, remove };
}

// Answers {driver, real, announce(path), close()}; announce stands in for a card insertion
// only in the harness (the real app announces real mounts itself). `preferences` are the
// page's own settings set once it is ready: the decode check is off unless a test asks for it,
// since the test cards hold every fixture, those stripped of their image data too, which the
// check names as damaged. `appArguments` are passed to the real app.
export async function launch(
  home,
  { ui, cardMounts = [], width = 1160, height = 790, preferences = {}, appArguments = [] },
) {
  const driver = await Driver.start({ env: home.env });
  let server = null;
  const real = Boolean(process.env.TAVRIN_APP);
  try {
    if (real) {
      const args = ['--automation', '--ui', ui];
      for (const mount of cardMounts) args.push('--card-mount', mount);
      args.push(...appArguments);
      await driver.open(process.env.TAVRIN_APP, args);
    } else {
      const port = await freePort();
      server = spawn(
        'node',
        [
          join(here, 'bridge_page_server.mjs'),
          '--ui',
          ui,
          '--bridge',
          process.env.TAVRIN_BRIDGE,
          '--port',
          String(port),
          '--',
          '--data',
          home.env.XDG_DATA_HOME + '/Tavrin',
          '--config',
          home.env.XDG_CONFIG_HOME + '/Tavrin',
        ],
        { env: home.env, stdio: 'ignore' },
      );
      await new Promise((resolve) => setTimeout(resolve, 500));
      await driver.open(miniBrowser, ['--automation']);
      await driver.setWindowRect({ width, height }).catch(() => {});
      await driver.navigate(`http://127.0.0.1:${port}/`);
    }
    await driver.waitFor('the page to be ready', 'return window.__tavrinReady === true');
    await driver.runAsync(
      'const done = arguments[arguments.length - 1]; window.__tavrin.preferences.set(arguments[0]).then(() => done(true), (error) => done(String(error)));',
      { decodeCheck: false, ...preferences },
    );
  } catch (error) {
    await driver.close();
    server?.kill();
    throw error;
  }
  return {
    driver,
    real,
    announce: async (path) => {
      if (!real) await driver.run('window.volumeMounted(arguments[0]); return true;', path);
    },
    close: async () => {
      await driver.close();
      server?.kill();
    },
  };
}
