// A big card in the real app: for cards of 20,000 and 50,000 small JPEGs (DCIM/100CANON,
// 101CANON, ... of 9,999 each, so names repeat), what a photographer waits for and how long
// the window or the page stands still:
//  - a scan arriving, 重新扫描, 找片 reading the card as its library: the longest stall of the
//    page (a 4 ms heartbeat's longest gap) and of the window (the longest round trip of a
//    main-thread command, "app-info", asked over and over), and the time to the rows;
//  - 开始导入: click to the job's card in the page, and the stalls meanwhile;
//  - clicks: one row's tick, 全选, a filter, 查找照片 of 300 numbers, 比对's 全选: click to the
//    next turn of the page's event loop after its work (layout forced);
//  - 比对 of a RAW folder holding a quarter of the names against the card: the stalls while
//    its report arrives;
//  - the photo list and 比对's list (只有 JPG) scrolled top to end in steps of 40 rows: each
//    step's work, p95 and max;
//  - the page's longest stall while the import runs and in the two minutes after the removal
//    (heartbeat only), and the page process's processor time in those two minutes;
//  - memory (resident) of the window process and of the page process: idle, after the scan,
//    after the import, after the card was removed; and what the page process's memory is, from
//    its smaps, idle and two minutes after the removal.
//   TAVRIN_APP=build/app/tavrin TAVRIN_UI=build/ui xvfb-run -a node bench/ui_big_card_bench.mjs [20000,50000]

import { mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { privateHome, launch } from '../tests/ui/launch.mjs';

const sizes = (process.argv[2] || '20000,50000').split(',').map(Number);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One tiny JPEG with a body and a capture time; each photo of the card is it with its number
// after the end of the image, so that no two files are the same.
function baseJpeg(folder) {
  const path = join(folder, 'base.jpg');
  execFileSync('vips', ['black', path, '32', '24']);
  execFileSync('exiftool', [
    '-q',
    '-overwrite_original',
    '-Model=Canon EOS R5',
    '-SerialNumber=012345678901',
    '-DateTimeOriginal=2024:05:01 10:00:00',
    path,
  ]);
  return readFileSync(path);
}

function makeCard(root, count, base) {
  for (let i = 0; i < count; i += 1) {
    const folder = join(root, 'DCIM', `${100 + Math.floor(i / 9999)}CANON`);
    if (i % 9999 === 0) mkdirSync(folder, { recursive: true });
    const name = `IMG_${String((i % 9999) + 1).padStart(4, '0')}.JPG`;
    writeFileSync(join(folder, name), Buffer.concat([base, Buffer.from(`#${i}`)]));
  }
}

// Resident memory in MB of the app (the window process) and its web process (the page).
function memory() {
  const rss = (pid) => {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8')
      .split('\n')
      .find((l) => l.startsWith('VmRSS:'));
    return Number(line.split(/\s+/)[1]) / 1024;
  };
  const children = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    } catch {
      return [];
    }
  };
  const command = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    } catch {
      return [];
    }
  };
  const app = readdirSync('/proc').find((pid) => {
    const args = command(pid);
    return /^\d+$/.test(pid) && args[0] === process.env.TAVRIN_APP && args.includes('--automation');
  });
  if (!app) return { window: NaN, page: NaN };
  let page = NaN;
  let pagePid = null;
  const walk = (pid) => {
    for (const child of children(pid)) {
      if (command(child)[0]?.endsWith('WebKitWebProcess') && !(rss(child) <= page)) {
        page = rss(child);
        pagePid = child;
      }
      walk(child);
    }
  };
  walk(app);
  return { window: rss(app), page, pagePid };
}

// The page process's resident memory by kind, in MB, from its smaps: the C allocator's heaps
// (the main one and the 64 MB-aligned ones of other threads: drawing, the compositor), the
// rest of its anonymous memory (the script engine's heap and WebKit's own allocator), and
// what files back (libraries, fonts).
function pageMemory(pid) {
  const kinds = { cHeaps: 0, otherAnonymous: 0, files: 0 };
  let kind = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const [, start, , name] = head;
      if (name === '[heap]' || (name === '' && BigInt(`0x${start}`) % (64n << 20n) === 0n)) kind = 'cHeaps';
      else if (name === '' || name.startsWith('[')) kind = 'otherAnonymous';
      else kind = 'files';
    } else if (kind && line.startsWith('Rss:')) kinds[kind] += Number(line.split(/\s+/)[1]) / 1024;
  }
  return kinds;
}
const kindsText = (k) =>
  `C heaps ${k.cHeaps.toFixed(0)}, other anonymous ${k.otherAnonymous.toFixed(0)}, files ${k.files.toFixed(0)} MB`;
const processorSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
};

// Installed once: the heartbeat and the ping loop, read and reset by probe.take().
const install = `
window.__probe = {
  active: false,
  start(ping = true) {
    this.active = true; this.gap = 0; this.ping = 0;
    let last = performance.now();
    this.timer = setInterval(() => { const now = performance.now(); this.gap = Math.max(this.gap, now - last); last = now; }, 4);
    const call = window.__tavrin.scans.call;
    if (ping) (async () => { while (this.active) { const t = performance.now(); await call('app-info'); this.ping = Math.max(this.ping, performance.now() - t); await new Promise((r) => setTimeout(r, 4)); } })();
  },
  take() { this.active = false; clearInterval(this.timer); return { gap: this.gap, ping: this.ping }; },
};
return true;`;

// Scans (or scans again) the card through the import screen; answers the stalls and the time
// from the scan's end to the rows shown.
const scanCard = `
const [path, again, done] = arguments;
const view = window.__tavrin.screens.import;
const source = again ? view.sources.find(path) : view.sources.add(path, 'card');
const before = source.scannedAt;
window.__probe.start();
const t0 = performance.now();
view.sources.scan(source.id);
const wait = () => {
  if (source.scannedAt === before || !source.photos) return setTimeout(wait, 5);
  setTimeout(() => {
    void view.list.list.element.offsetHeight;
    const took = performance.now() - t0;
    setTimeout(() => done({ ...window.__probe.take(), took, shown: view.list.shown.length, millis: source.scanMillis }), 300);
  }, 0);
};
wait();`;

// Click to the next turn of the event loop after the click's own work, layout forced.
const click = `
const [what, done] = arguments;
const view = window.__tavrin.screens.import;
const act = {
  tick: () => view.list.list.element.querySelector('.photo-row:not([hidden])').dispatchEvent(new MouseEvent('click', { bubbles: true })),
  all: () => document.getElementById('select-all').click(),
  filter: () => { const s = document.getElementById('filter-kind'); s.value = s.value === 'all' ? 'JPG' : 'all'; s.dispatchEvent(new Event('change')); },
}[what];
const t0 = performance.now();
act();
setTimeout(() => setTimeout(() => { void document.body.offsetHeight; done(performance.now() - t0); }, 0), 0);`;

const scroll = `
const [which, done] = arguments;
const list = which === 'compare' ? window.__tavrin.screens.compare.report.list : window.__tavrin.screens.import.list.list;
list.element.scrollTop = 0;
const step = 40 * list.rowHeight;
const end = list.items.length * list.rowHeight;
const steps = [];
const tick = () => {
  const s0 = performance.now();
  list.element.scrollTop = Math.min(end, list.element.scrollTop + step);
  list.render(false);
  void list.element.offsetHeight;
  steps.push(performance.now() - s0);
  if (list.element.scrollTop + list.element.clientHeight >= end - 1 || steps.length > 5000) {
    steps.sort((a, b) => a - b);
    done({ p95: steps[Math.floor(steps.length * 0.95)], max: steps.at(-1), steps: steps.length });
  } else setTimeout(tick, 0);
};
setTimeout(tick, 0);`;

const startImport = `
const [destination, done] = arguments;
const root = document.getElementById('import-root');
root.value = destination; root.dispatchEvent(new Event('input', { bubbles: true })); root.dispatchEvent(new Event('change', { bubbles: true }));
setTimeout(() => {
  const before = document.querySelectorAll('.job').length;
  window.__probe.start();
  const t0 = performance.now();
  document.getElementById('start-import').click();
  const wait = () => {
    if (document.querySelectorAll('.job').length === before) return setTimeout(wait, 2);
    const card = performance.now() - t0;
    setTimeout(() => done({ ...window.__probe.take(), card, message: document.getElementById('start-message').textContent }), 300);
  };
  wait();
}, 500);`;

const compareCard = `
const [raw, jpg, done] = arguments;
const screen = window.__tavrin.screens.compare;
document.getElementById('tab-compare').click();
screen.model.setFolder('raw', raw);
screen.model.setFolder('jpg', jpg);
window.__probe.start();
const t0 = performance.now();
screen.run().then(() => {
  const took = performance.now() - t0;
  // The longest of its lists (a counter past 9,999 leaves most names ambiguous).
  const report = screen.model.report;
  const longest = ['rawMissing', 'jpgMissing', 'ambiguous'].reduce((a, b) => ((report[b]?.length ?? 0) > (report[a]?.length ?? 0) ? b : a));
  screen.showTab(longest);
  setTimeout(() => {
    const probe = window.__probe.take();
    const box = screen.report.selectAll;
    const c0 = performance.now();
    box.checked = true;
    box.dispatchEvent(new Event('change'));
    setTimeout(() => setTimeout(() => {
      void document.body.offsetHeight;
      const all = performance.now() - c0;
      done({ ...probe, took, all, rows: screen.report.items.length, matched: screen.model.report?.matchedCount });
    }, 0), 0);
  }, 300);
});`;

const jobsEnded = `return [...window.__tavrin.tracker.jobs.values()].every((job) => job.ended);`;

const readLibrary = `
const [path, done] = arguments;
const find = window.__tavrin.screens.find;
window.__probe.start();
const t0 = performance.now();
find.useLibrary(path).then(() => {
  const took = performance.now() - t0;
  setTimeout(() => done({ ...window.__probe.take(), took, photos: find.model.library?.photos.length ?? 0 }), 300);
}, (e) => done({ error: String(e) }));`;

const findNumbers = `
const done = arguments[0];
const find = window.__tavrin.screens.find;
const numbers = Array.from({ length: 300 }, (_, i) => String(1001 + i * 7)).join(' ');
find.listView.text.value = numbers;
find.parse(numbers);
setTimeout(() => {
  const t0 = performance.now();
  find.matchView.findButton.click();
  setTimeout(() => setTimeout(() => { void document.body.offsetHeight; done({ took: performance.now() - t0, summary: find.matchView.summary.textContent }); }, 0), 0);
}, 200);`;

const removeCard = `
const [path, done] = arguments;
const view = window.__tavrin.screens.import;
const find = window.__tavrin.screens.find;
view.sources.remove(view.sources.find(path).id);
find.model.setLibrary(null);
find.showLibrary?.();
setTimeout(() => done(true), 500);`;

const home = privateHome();
const scratch = join(home.home, 'cards');
mkdirSync(scratch, { recursive: true });
const base = baseJpeg(scratch);
const run = await launch(home, { ui: process.env.TAVRIN_UI });
const fmt = (ms) => `${ms.toFixed(0)} ms`;
const mb = (m) => `${m.window.toFixed(0)} / ${m.page.toFixed(0)} MB`;
try {
  console.log(
    `big card benchmark (${run.real ? 'the app' : 'MiniBrowser + tavrin-bridge'}), ${new Date().toISOString()}`,
  );
  await run.driver.request('POST', run.driver.s('/timeouts'), { script: 600000 });
  await run.driver.run(install);
  await sleep(3000);
  const idle = memory();
  console.log(`memory idle (window / page): ${mb(idle)}; page: ${kindsText(pageMemory(idle.pagePid))}`);
  for (const count of sizes) {
    const card = join(scratch, `card-${count}`);
    makeCard(card, count, base);
    execFileSync('sync');
    console.log(`\n${count.toLocaleString('en')} photos`);
    const scan = await run.driver.runAsync(scanCard, card, false);
    console.log(
      `scan arrives:   longest page stall ${fmt(scan.gap)}, window round trip ${fmt(scan.ping)}; ${scan.shown} rows after ${fmt(scan.took)} (scan ${fmt(scan.millis)})`,
    );
    const afterScan = memory();
    const again = await run.driver.runAsync(scanCard, card, true);
    console.log(
      `重新扫描:        longest page stall ${fmt(again.gap)}, window round trip ${fmt(again.ping)}; ${again.shown} rows after ${fmt(again.took)}`,
    );
    const clicks = {};
    for (const what of ['tick', 'tick', 'all', 'all', 'filter', 'filter']) {
      const took = await run.driver.runAsync(click, what);
      clicks[what] = Math.max(clicks[what] || 0, took);
    }
    console.log(`clicks:         tick ${fmt(clicks.tick)}, 全选 ${fmt(clicks.all)}, filter ${fmt(clicks.filter)}`);
    const scrolled = await run.driver.runAsync(scroll, 'photos');
    console.log(
      `photo list scroll: ${scrolled.steps} steps, p95 ${scrolled.p95.toFixed(1)} ms, longest ${scrolled.max.toFixed(1)} ms`,
    );
    const raw = join(scratch, `raw-${count}`);
    for (let i = 0; i < count; i += 4) {
      const folder = join(raw, `${100 + Math.floor(i / 9999)}CANON`);
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, `IMG_${String((i % 9999) + 1).padStart(4, '0')}.CR3`), `raw ${i}`);
    }
    const compared = await run.driver.runAsync(compareCard, raw, join(card, 'DCIM'));
    console.log(
      `比对 arrives:    longest page stall ${fmt(compared.gap)}, window round trip ${fmt(compared.ping)}; ${compared.matched} pairs, ${compared.rows} rows in the longest list after ${fmt(compared.took)}; 全选 ${fmt(compared.all)}`,
    );
    const compareScroll = await run.driver.runAsync(scroll, 'compare');
    console.log(
      `比对 list scroll: ${compareScroll.steps} steps, p95 ${compareScroll.p95.toFixed(1)} ms, longest ${compareScroll.max.toFixed(1)} ms`,
    );
    await run.driver.run('document.getElementById("tab-import").click(); return true;');
    rmSync(raw, { recursive: true, force: true });
    const library = await run.driver.runAsync(readLibrary, card);
    console.log(
      `找片 reads it:   longest page stall ${fmt(library.gap)}, window round trip ${fmt(library.ping)}; ${library.photos} photos after ${fmt(library.took)}`,
    );
    const found = await run.driver.runAsync(findNumbers);
    console.log(`查找照片 (300):  ${fmt(found.took)} (${found.summary.slice(0, 60)})`);
    const destination = join(home.home, `dest-${count}`);
    mkdirSync(destination, { recursive: true });
    const started = await run.driver.runAsync(startImport, destination);
    console.log(
      `开始导入:        job card after ${fmt(started.card)}; longest page stall ${fmt(started.gap)}, window round trip ${fmt(started.ping)}${started.message ? ` (${started.message})` : ''}`,
    );
    const t0 = Date.now();
    // The heartbeat alone: the ping loop's replies would pile up in the page for the whole job.
    await run.driver.run('window.__probe.start(false); return true;');
    // Polled by hand: a poll that finds the page busy may fail, and is asked again.
    const origin = await run.driver.run('return performance.timeOrigin');
    for (let ended = false; !ended; await sleep(500)) ended = await run.driver.run(jobsEnded).catch(() => false);
    if ((await run.driver.run('return performance.timeOrigin')) !== origin) console.log('(the page was loaded again)');
    const during = await run.driver.run('return window.__probe.take();');
    const afterImport = memory();
    console.log(
      `import ran ${((Date.now() - t0) / 1000).toFixed(0)} s; longest page stall meanwhile ${fmt(during.gap)}`,
    );
    const report = await run.driver.run('return Boolean(window.__tavrin.screens.compare.model.report)');
    await run.driver.runAsync(removeCard, card);
    await run.driver.run('window.__probe.start(false); return true;');
    const processor = processorSeconds(afterImport.pagePid);
    // The page's script engine gives memory back as its collector gets round to it: the
    // figure 15 s after the removal, and the lowest within one and within two minutes.
    const lowest = { window: Infinity, page: Infinity };
    const figures = {};
    for (let second = 1; second <= 120; second += 1) {
      await sleep(1000);
      const now = memory();
      lowest.window = Math.min(lowest.window, now.window);
      lowest.page = Math.min(lowest.page, now.page);
      if (second === 15) figures[15] = now;
      if (second === 60 || second === 120) figures[second] = { ...lowest };
    }
    const quiet = await run.driver.run('return window.__probe.take();');
    console.log(
      `after the removal, two minutes: longest page stall ${fmt(quiet.gap)}, page processor ${(processorSeconds(afterImport.pagePid) - processor).toFixed(2)} s; page: ${kindsText(pageMemory(afterImport.pagePid))}`,
    );
    console.log(
      `memory (window / page): after the scan ${mb(afterScan)}, after the import ${mb(afterImport)}, card removed ${mb(figures[15])} (15 s), lowest ${mb(figures[60])} (60 s), ${mb(figures[120])} (120 s); 比对 report ${report ? 'still open' : 'closed'} at the removal`,
    );
    rmSync(card, { recursive: true, force: true });
    rmSync(destination, { recursive: true, force: true });
  }
} finally {
  await run.close();
  home.remove();
}
