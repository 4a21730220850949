// A small WebDriver client for WebKitWebDriver, over plain HTTP. The WebKitGTK 6.0 driver
// answers "unsupported operation" to clicks and typing, so pages are driven through
// execute/sync scripts that act on the DOM as a user's click or typing would.

import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:net';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export class Driver {
  // The browser the driver starts inherits `env` (a private home for the app).
  static async start({ env = process.env } = {}) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'ignore'] });
    const driver = new Driver(`http://127.0.0.1:${port}`, child);
    for (let i = 0; i < 100; i += 1) {
      try {
        await fetch(`${driver.url}/status`);
        return driver;
      } catch {
        await sleep(100);
      }
    }
    throw new Error('WebKitWebDriver did not start');
  }

  constructor(url, child) {
    this.url = url;
    this.child = child;
    this.session = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.url + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async open(binary, args) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.session = value.sessionId;
    await this.request('POST', this.s('/timeouts'), { script: 120000 });
    return value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  async navigate(url) {
    return this.request('POST', this.s('/url'), { url });
  }

  // Runs a function body in the page; arguments arrive as `arguments`.
  async run(script, ...args) {
    return this.request('POST', this.s('/execute/sync'), { script, args });
  }

  // Runs an async expression: the script's last argument is the callback.
  async runAsync(script, ...args) {
    return this.request('POST', this.s('/execute/async'), { script, args });
  }

  async screenshot() {
    return Buffer.from(await this.request('GET', this.s('/screenshot')), 'base64');
  }

  // The window as the X server shows it, as a person sees it. WebKit's own screenshot paints
  // the page again without the layers its compositor draws (the thumbnails of the virtual
  // lists come out black). Falls back to that screenshot where there is no X window to take.
  async windowShot(title = 'Tavrin') {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
        .trim()
        .split('\n');
      const png = execFileSync('import', ['-silent', '-window', ids[ids.length - 1], 'png:-'], { maxBuffer: 64 << 20 });
      if (png.length > 0) return png;
    } catch {
      // No display tools or no window: the page's own picture.
    }
    return this.screenshot();
  }

  async setWindowRect(rect) {
    return this.request('POST', this.s('/window/rect'), rect);
  }

  // Polls `script` (which returns a value) until `accept(value)`; fails saying what it
  // waited for.
  async waitFor(what, script, { accept = Boolean, timeout = 30000, args = [] } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    while (Date.now() < deadline) {
      last = await this.run(script, ...args);
      if (accept(last)) return last;
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what}; last value ${JSON.stringify(last)}`);
  }

  async close() {
    if (this.session) {
      try {
        await this.request('DELETE', this.s(''));
      } catch {
        // The browser may already be gone.
      }
    }
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill();
      await Promise.race([exited, sleep(5000)]);
    }
  }
}

// Page actions as a user does them, in script form.
export const page = {
  click:
    'const el = document.querySelector(arguments[0]); if (!el) throw new Error("no element " + arguments[0]); el.scrollIntoView({block: "nearest"}); el.focus(); el.click(); return true;',
  type: 'const el = document.querySelector(arguments[0]); if (!el) throw new Error("no element " + arguments[0]); el.focus(); el.value = arguments[1]; el.dispatchEvent(new Event("input", {bubbles: true})); el.dispatchEvent(new Event("change", {bubbles: true})); return true;',
  text: 'const el = document.querySelector(arguments[0]); return el ? el.textContent : null;',
  key: 'const el = document.querySelector(arguments[0]) || document.activeElement; el.focus(); el.dispatchEvent(new KeyboardEvent("keydown", {key: arguments[1], shiftKey: !!arguments[2], ctrlKey: !!arguments[3], bubbles: true, cancelable: true})); return true;',
};
