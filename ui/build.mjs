// Builds the interface folder: index.html, app.css, app.js and the support documents.
//   node build.mjs --out DIR --node-modules DIR
// esbuild comes from the node_modules folder the build installed with `npm ci`.

import { createRequire } from 'node:module';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  if (at < 0 || at + 1 >= args.length) throw new Error(`missing ${name}`);
  return args[at + 1];
};
const out = option('--out');
const modules = option('--node-modules');
const esbuild = createRequire(join(modules, 'package.json'))('esbuild');

// The native side inlines the two files by replacing exactly these texts.
const html = readFileSync(join(here, 'index.html'), 'utf8');
for (const tag of ['<link rel="stylesheet" href="app.css">', '<script src="app.js"></script>']) {
  if (!html.includes(tag)) throw new Error(`index.html must contain ${tag}`);
}

mkdirSync(out, { recursive: true });
const common = { bundle: true, logLevel: 'warning', legalComments: 'none', charset: 'utf8', target: ['safari16'] };
await esbuild.build({
  ...common,
  entryPoints: [join(here, 'src/app.js')],
  outfile: join(out, 'app.js'),
  format: 'iife',
});
await esbuild.build({ ...common, entryPoints: [join(here, 'app.css')], outfile: join(out, 'app.css') });
for (const name of ['index.html', 'privacy.txt', 'guide.txt', 'data-safety.txt'])
  copyFileSync(join(here, name), join(out, name));
