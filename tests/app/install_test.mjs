// `cmake --install` into a temporary prefix: the desktop file and the metainfo validate, and
// the installed program finds its interface folder and starts the page.
//   TAVRIN_BUILD  the build folder to install from
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { privateHome, startApp, statusLines, waitFor } from './harness.mjs';

test('the installed layout validates and the installed app starts with its interface', async () => {
  const home = privateHome();
  const prefix = join(home.home, 'prefix');
  try {
    execFileSync('cmake', ['--install', process.env.TAVRIN_BUILD, '--prefix', prefix],
      { stdio: 'inherit' });
    const desktop = join(prefix, 'share/applications/studio.tavrin.desktop');
    execFileSync('desktop-file-validate', [desktop], { stdio: 'inherit' });
    execFileSync('appstreamcli', ['validate', '--no-net', join(prefix, 'share/metainfo/studio.tavrin.Tavrin.metainfo.xml')],
      { stdio: 'inherit' });
    assert.ok(existsSync(join(prefix, 'share/icons/hicolor/scalable/apps/studio.tavrin.svg')));
    for (const file of ['index.html', 'app.css', 'app.js', 'privacy.txt'])
      assert.ok(existsSync(join(prefix, 'share/tavrin/ui', file)), file);

    const app = startApp(home, ['--test-status', home.statusFile, '--startup-deadline', '300'], join(prefix, 'bin/tavrin'));
    try {
      const outcome = await waitFor('the interface', () =>
        statusLines(home.statusFile).find((line) => line.what === 'ready' || line.what === 'failed'), 300000);
      assert.equal(outcome.what, 'ready', outcome.text);
    } finally {
      await app.stop();
    }
  } finally {
    home.remove();
  }
});
