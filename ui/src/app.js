// Wires the screens to the native side. Owns no DOM of its own beyond finding the
// containers in index.html.

import { call, installNativeEvents, on } from './bridge.js';
import { Nav } from './nav.js';
import { Notice } from './notice.js';
import { JobTracker } from './jobs.js';
import { JobsView } from './jobs_view.js';
import { Preferences } from './preferences.js';
import { ScanRunner } from './scan_runner.js';
import { FolderReveal } from './folder_reveal.js';
import { ThumbnailLoader } from './thumbnails.js';
import { HeapRelease } from './heap_release.js';
import { CompareModel } from './compare/compare_model.js';
import { CompareScreen } from './compare/compare_screen.js';
import { FindModel } from './find/find_model.js';
import { FindScreen } from './find/find_screen.js';
import { ImportView } from './import/import_view.js';
import { SettingsView } from './settings/settings_view.js';
import { HelpView } from './help/help_view.js';
import { fillVerificationCard, startVerification, verifyButtons } from './verify/verify_view.js';

const screens = [
  { id: 'import', label: '导入', glyph: '⇣' },
  { id: 'compare', label: '比对', glyph: '⇄' },
  { id: 'find', label: '找片', glyph: '⌕' },
  { id: 'settings', label: '设置', glyph: '⚙' },
  { id: 'help', label: '帮助', glyph: '?' },
];

const byId = (id) => document.getElementById(id);

function start() {
  installNativeEvents();
  const notice = new Notice(byId('notices'));
  const tracker = new JobTracker(call);
  const preferences = new Preferences(call);
  const scans = new ScanRunner(call);
  const folders = new FolderReveal(call, notice);
  const verify = (path) => startVerification(call, tracker, path).catch((error) => notice.error(error.message));
  const jobsView = new JobsView(byId('jobs'), tracker, {
    onReveal: (job) => {
      const path = job.reveal || job.progress.destinations?.[0] || job.progress.destination;
      folders.reveal(path);
    },
    onOpenReport: (job) =>
      call('open-report', { path: job.progress.report }).catch((error) => notice.error(error.message)),
    fillers: { verify: fillVerificationCard },
    actionsFor: (job) => verifyButtons(job, verify),
    notice,
  });

  const views = {};
  const heap = new HeapRelease({ busy: () => tracker.running().length > 0 });
  const context = { call, on, notice, tracker, jobsView, preferences, scans, heap, screens: views };
  views.import = new ImportView(byId('view-import'), { ...context, thumbnails: new ThumbnailLoader(call) });
  views.compare = new CompareScreen(byId('view-compare'), {
    ...context,
    model: new CompareModel(context),
    thumbnails: new ThumbnailLoader(call),
  });
  views.find = new FindScreen(byId('view-find'), {
    ...context,
    model: new FindModel(context),
    thumbnails: new ThumbnailLoader(call),
  });
  views.settings = new SettingsView(byId('view-settings'), {
    ...context,
    onImportSettingsChanged: () => views.import.destination.load(),
  });
  views.help = new HelpView(byId('view-help'), context);

  const nav = new Nav(byId('rail'), screens, (id) => {
    for (const screen of screens) byId(`view-${screen.id}`).hidden = screen.id !== id;
    jobsView.setScreen(id);
    views[id]?.shown?.();
  });
  nav.select('import');
  context.nav = nav;

  preferences
    .load()
    .catch((error) => notice.error(error.message))
    .finally(() => views.import.load());
  tracker.adoptRunning().catch(() => {});
  window.__tavrin = context;
  window.__tavrinReady = true;
}

start();
