// Steps shared by the end-to-end tests of 比对 and 找片: the page with a record of every
// message it posts, clicks through scripts (the WebDriver of Debian's WebKitGTK 6.0 build
// answers "unsupported operation" to input commands), and folders built from the camera
// fixtures.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { launch } from './launch.mjs';

export const fixtures = existsSync(process.env.TAVRIN_FIXTURES || '') ? process.env.TAVRIN_FIXTURES : null;

// Copies fixture files to new names: { 'RAW/IMG_0001.CR3': 'raw/Canon-R6-pruned.CR3', … }.
export function placeFixtures(root, layout) {
  for (const [target, source] of Object.entries(layout)) {
    const to = join(root, target);
    mkdirSync(dirname(to), { recursive: true });
    copyFileSync(join(fixtures, source), to);
  }
}

// The page, with every command its screens send and the reply recorded in window.__sent
// ({ message, value } or { message, error }). The record sits at the doors of the page's
// models and services (the shell seals the door of the page itself), so it sees what the
// page asked and was answered.
export async function openPage(home) {
  const run = await launch(home, { ui: process.env.TAVRIN_UI });
  await run.driver.request('POST', run.driver.s('/timeouts'), { script: 120000 });
  await run.driver.run(`
    const tavrin = window.__tavrin;
    window.__sent = [];
    for (const owner of [tavrin.scans, tavrin.screens.compare.model, tavrin.screens.find.model, tavrin.tracker, tavrin.preferences]) {
      const call = owner.call;
      owner.call = (command, args = {}) => {
        const entry = { message: JSON.parse(JSON.stringify({ ...args, command })) };
        window.__sent.push(entry);
        const reply = call(command, args);
        reply.then((value) => { entry.value = value; }, (error) => { entry.error = String(error?.message ?? error); });
        return reply;
      };
    }
    return true;`);
  return run;
}

// The recorded messages of one command.
export function sent(driver, command) {
  return driver.run('return window.__sent.filter((e) => e.message.command === arguments[0]);', command);
}

export async function showScreen(driver, id) {
  await driver.run('document.getElementById("tab-" + arguments[0]).click(); return true;', id);
  await driver.waitFor(`the ${id} screen`, 'return !document.getElementById("view-" + arguments[0]).hidden;', {
    args: [id],
  });
}

// Clicks the button under `scope` whose text begins with `text`.
export async function clickButton(driver, scope, text) {
  const clicked = await driver.run(
    `
    const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim().startsWith(arguments[1]) && !b.hidden);
    if (!button || button.disabled) return button ? 'disabled' : 'missing';
    button.click();
    return 'clicked';`,
    scope,
    text,
  );
  if (clicked !== 'clicked') throw new Error(`button "${text}" in ${scope} is ${clicked}`);
}

export function textOf(driver, selector) {
  return driver.run('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', selector);
}

// Waits until `probe` (an async function) answers truthy.
export async function until(what, probe, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
