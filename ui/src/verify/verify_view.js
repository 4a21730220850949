// "复核": checks a folder against the checksum manifests its imports left. Starts
// "verify-folder" jobs into the job area, fills a verification's card there (progress, then
// the result listed by kind), offers "复核" on an import's destinations once it has ended, and
// owns the panel that verifies any folder: one picked, or a library of the import history.

import { el, clear, setText } from '../dom.js';
import { formatCount } from '../format.js';
import { lastComponent } from '../paths.js';
import { manifestName, verificationBrief, verificationSummary } from './verification.js';

const folderName = (path) => lastComponent(path) || path;

// Starts a verification and follows it in the job area. A refusal is thrown with the native text.
export async function startVerification(call, tracker, path) {
  const progress = await call('verify-folder', { path });
  return tracker.track(progress, { kind: 'verify', title: `复核：${folderName(path)}` });
}

const cardStates = { running: 'running', stopped: 'stopped', intact: 'done', empty: 'failed', damaged: 'failed' };
const stateTexts = { stopped: '已停止', intact: '全部完好', empty: '没有校验清单', damaged: '发现问题' };

// Fills a card of the job area (JobsView's parts) for a verification job; answers the folded
// line once it has ended.
export function fillVerificationCard(card, job) {
  const p = job.progress;
  const summary = verificationSummary(p);
  card.root.dataset.state = cardStates[summary.state];
  setText(card.title, job.title || '复核');
  setText(card.state, job.ended ? stateTexts[summary.state] : job.stopping ? '正在停止…' : '正在复核');
  card.stop.hidden = job.ended;
  card.stop.disabled = job.stopping;
  card.close.hidden = !job.ended;
  card.reveal.hidden = !p.destination;

  const fraction = p.total > 0 ? Math.min(1, p.done / p.total) : job.ended ? 1 : 0;
  card.barFill.style.width = `${(fraction * 100).toFixed(1)}%`;
  card.bar.setAttribute('aria-valuenow', String(Math.round(fraction * 100)));
  setText(card.phase, job.ended ? summary.headline : [p.phase, p.current].filter(Boolean).join(' · ') || '准备中');
  setText(card.stats, job.ended ? summary.detail : `${summary.headline} · ${summary.detail}`);
  setText(card.counts, '');
  card.counts.classList.remove('has-failures');

  const unreadable = p.errors.length;
  if (unreadable !== card.errorCount) {
    card.errorCount = unreadable;
    card.errors.hidden = unreadable === 0;
    setText(card.errorSummary, `${unreadable} 项无法读取，点此查看原因`);
    clear(card.errorList);
    for (const line of p.errors) card.errorList.append(el('li', { text: line }));
  }

  if (!job.ended) return null;
  // The lists are drawn once.
  if (!card.verifiedShown) showResultLists(card, summary);
  return verificationBrief(p);
}

function showResultLists(card, summary) {
  card.verifiedShown = true;
  clear(card.verdicts);
  for (const group of summary.groups) {
    const list = el(
      'ul',
      { className: 'verify-files' },
      group.files.map((path) => el('li', { text: path })),
    );
    if (group.more)
      list.append(el('li', { className: 'verify-more', text: `另有 ${formatCount(group.more)} 张未列出` }));
    card.verdicts.append(
      el(
        'details',
        { className: `verify-group ${group.problem ? 'not-ok' : ''}`, open: group.problem },
        el('summary', { text: `${group.label} ${formatCount(group.count)} 张` }),
        list,
      ),
    );
  }
  if (summary.state === 'empty')
    card.verdicts.append(
      el('p', {
        className: 'verify-note',
        text: `这个文件夹是在导入会写下校验清单之前导入的，或不是导入的目标文件夹。`,
      }),
    );
}

// "复核" buttons for the destinations of an ended import (exports leave no manifest).
export function verifyButtons(job, onVerify) {
  const p = job.progress;
  if (job.kind !== 'import' || !job.ended || !onVerify) return [];
  const folders = p.destinations?.length ? p.destinations : p.destination ? [p.destination] : [];
  const button = (text, title, paths, extra = '') =>
    el('button', {
      type: 'button',
      className: `button quiet verify-button${extra}`,
      text,
      title,
      on: { click: () => paths.forEach((path) => onVerify(path)) },
    });
  const buttons = folders.map((path) => button(`复核 ${folderName(path)}`, path, [path]));
  // With a backup: either copy, or both at once (two jobs, the most that run together).
  const backup = p.backup?.destination;
  if (backup && folders.length === 1) {
    buttons.push(button(`复核备份 ${folderName(backup)}`, backup, [backup], ' verify-backup'));
    buttons.push(button('两处都复核', `${folders[0]}\n${backup}`, [folders[0], backup], ' verify-backup'));
  }
  return buttons;
}

// The panel of 设置: verify a picked folder or a library folder.
export class VerifyPanel {
  constructor(container, { call, tracker, notice }) {
    this.call = call;
    this.tracker = tracker;
    this.notice = notice;
    this.list = el('ul', { className: 'verify-folders' });
    this.pickButton = el('button', {
      type: 'button',
      className: 'button',
      text: '选择文件夹并复核…',
      on: { click: () => this.pickAndVerify() },
    });
    this.root = el(
      'section',
      { className: 'section verify-panel', 'aria-labelledby': 'verify-heading' },
      el('h2', { id: 'verify-heading', text: '复核' }),
      el('p', {
        className: 'hint',
        text: `每次导入都会在目标文件夹写下校验清单（${manifestName}）。复核会从硬盘重新读取每张照片，与清单比对，找出内容改变、缺失的照片和清单外的照片，不会改动文件夹中的任何文件。清单也可以用 sha256sum -c 检查。`,
      }),
      this.pickButton,
      this.list,
    );
    container.append(this.root);
  }

  verify(path) {
    return startVerification(this.call, this.tracker, path).catch((error) => this.notice.error(error.message));
  }

  async pickAndVerify() {
    try {
      const paths = await this.call('pick', { directories: true, multiple: false, title: '选择要复核的文件夹' });
      if (paths?.length) await this.verify(paths[0]);
    } catch (error) {
      this.notice.error(error.message);
    }
  }

  // The import history, each folder once: an import's manifest sits in its import root,
  // which is what the history keeps (a recent destination is a RAW or JPG folder below it),
  // and in the backup root, kept like the import root.
  async refresh() {
    const folders = [];
    const add = (path) => {
      if (typeof path === 'string' && path.startsWith('/') && !folders.includes(path)) folders.push(path);
    };
    const archives = await this.call('archives').catch(() => []);
    for (const archive of archives || []) add(archive.path);
    // The backup root is no library, but its manifest is there to check, as the import root's.
    add(await this.call('backup-root').catch(() => ''));
    clear(this.list);
    for (const path of folders) {
      this.list.append(
        el(
          'li',
          { className: 'verify-folder' },
          el('span', { className: 'verify-path', text: path, title: path }),
          el('button', {
            type: 'button',
            className: 'button quiet',
            text: '复核',
            'aria-label': `复核 ${path}`,
            on: { click: () => this.verify(path) },
          }),
        ),
      );
    }
    if (!folders.length) this.list.append(el('li', { className: 'empty', text: '还没有导入过的文件夹。' }));
  }
}
