// The photo list under load, in the real app (or, without one, in MiniBrowser with the page
// served from a real tavrin-bridge): for 5,000 and 50,000 scanned photos, the time from the
// scan's reply to the first rows laid out (script, style and layout, forced), then a scroll
// from top to end in steps of 40 rows (a fast fling), each step's main-thread work measured
// the same way: the longest is the longest frame the scroll can cause. Steps follow each
// other on timers, since animation frames are throttled under Xvfb. Targets at 50,000: first
// rows under 100 ms, no frame over 50 ms.
//   xvfb-run -a node bench/ui_scroll_bench.mjs            (TAVRIN_APP or TAVRIN_BRIDGE, TAVRIN_UI)

import { privateHome, launch } from '../tests/ui/launch.mjs';

const sizes = (process.argv[2] || '5000,50000').split(',').map(Number);

// Runs in the page: a scan's reply of `count` made-up photos from two bodies, measured.
const measure = `
const [count, done] = arguments;
const b0 = performance.now();
const probe = new Set();
for (let i = 0; i < 50000; i += 1) probe.add('/bench/IMG_' + i);
const baseline = performance.now() - b0;
const view = window.__tavrin.screens.import;
const cameras = ['Canon EOS R5 · 012345', 'NIKON Z 8 · 6048599'];
const photos = [];
for (let i = 0; i < count; i += 1) {
  const raw = i % 2 === 0;
  const n = String(Math.floor(i / 2) + 1).padStart(5, '0');
  photos.push({ path: '/bench/card-' + count + '/DCIM/100EOS/IMG_' + n + (raw ? '.CR3' : '.JPG'), name: 'IMG_' + n + (raw ? '.CR3' : '.JPG'),
    kind: raw ? 'RAW' : 'JPG', date: '2024-05-01 ' + String(9 + (i % 10)).padStart(2, '0') + ':00:00', camera: cameras[i % 7 === 0 ? 1 : 0],
    bytes: raw ? 28000000 : 9000000, sourceRoot: '/bench/card-' + count, rating: i % 11 === 0 ? 4 : undefined });
}
const source = view.sources.add('/bench/card-' + count, 'card');
const list = view.list.list;
const t0 = performance.now();
view.sources.accept(source, photos);
void list.element.offsetHeight; // style and layout of the first rows
const firstRows = performance.now() - t0;
const rowsShown = list.element.querySelectorAll('.vlist-row:not([hidden])').length;
setTimeout(() => {
  const step = 40 * list.rowHeight;
  const end = list.items.length * list.rowHeight;
  let longestStep = 0;
  let total = 0;
  let steps = 0;
  const tick = () => {
    const s0 = performance.now();
    list.element.scrollTop = Math.min(end, list.element.scrollTop + step);
    list.render(false);
    void list.element.offsetHeight;
    const took = performance.now() - s0;
    longestStep = Math.max(longestStep, took);
    total += took;
    steps += 1;
    if (list.element.scrollTop + list.element.clientHeight >= end - 1 || steps > 5000) {
      const lastRow = list.element.querySelector('.vlist-row[data-index="' + (list.items.length - 1) + '"]');
      done({ count, firstRows, rowsShown, steps, longestStep, meanStep: total / steps, reachedEnd: Boolean(lastRow), baseline });
    } else {
      setTimeout(tick, 0);
    }
  };
  setTimeout(tick, 0);
}, 300);`;

const home = privateHome();
const run = await launch(home, { ui: process.env.TAVRIN_UI });
try {
  console.log(`photo list benchmark (${run.real ? 'the app' : 'MiniBrowser + tavrin-bridge'})`);
  console.log('photos   first rows   rows drawn   scroll steps   mean step   longest step   to the end');
  for (const count of sizes) {
    const r = await run.driver.runAsync(measure, count);
    if (count === sizes[0])
      console.log(
        `(this machine now: 50,000 Set insertions of short texts take ${r.baseline.toFixed(1)} ms: compare with an idle machine)`,
      );
    console.log(
      `${String(r.count).padStart(6)}   ${r.firstRows.toFixed(1).padStart(7)} ms   ${String(r.rowsShown).padStart(10)}   ${String(r.steps).padStart(12)}   ${r.meanStep.toFixed(1).padStart(6)} ms   ${r.longestStep.toFixed(1).padStart(9)} ms   ${r.reachedEnd ? 'reached' : 'NOT reached'}`,
    );
  }
} finally {
  await run.close();
  home.remove();
}
