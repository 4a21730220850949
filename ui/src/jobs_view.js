// The job area: one card per followed job, updated in place at every poll. Shared by the
// import, exports and verifications; the owner may add verdict lines to an ended job. A job
// belongs to the screen it was started on: there its card is whole; on other screens a
// running job shows as one short line and an ended one not at all (its end is told in a
// notice), so a finished import does not sit under 比对 or 设置. An ended card folds to one
// line with its outcome, so the panels above keep their room; it opens again on request.
// Cards of other kinds of job are filled by their feature (`fillers`, by the job's kind).

import { el, clear, setText } from './dom.js';
import { formatBytes, formatCount, formatDuration, formatSpeed } from './format.js';
import { pathTail } from './paths.js';

export class JobsView {
  // fillers: kind → fill(card, job), which fills the card's parts and answers the folded
  // line ({parts, tone}) once the job has ended. actionsFor(job): buttons an ended job's
  // card offers beside its own.
  // onOpenReport(job): opens the report an ended import left (its 详情).
  constructor(container, tracker, { onReveal, onOpenReport, verdictsFor, actionsFor, fillers = {}, notice } = {}) {
    this.container = container;
    this.tracker = tracker;
    this.notice = notice;
    this.screen = 'import';
    this.onReveal = onReveal;
    this.onOpenReport = onOpenReport;
    this.actionsFor = actionsFor || (() => []);
    this.fillers = fillers;
    this.verdictsFor = verdictsFor || (() => []);
    this.cards = new Map();
    this.list = el('div', { className: 'jobs-list' });
    container.append(this.list);
    tracker.on('change', (job) => this.show(job));
    tracker.on('end', (job) => this.ended(job));
  }

  // The screen in view: cards of its jobs whole, other running jobs as short lines.
  setScreen(id) {
    this.screen = id;
    for (const card of this.cards.values()) this.place(card);
    this.updateVisibility();
  }

  place(card) {
    const home = card.home === this.screen;
    card.root.hidden = !home && card.ended;
    card.root.classList.toggle('compact', !home);
    const folded = home && card.ended && !card.expanded;
    card.root.classList.toggle('folded', folded);
    card.expand.hidden = !card.ended;
    setText(card.expand, folded ? '展开' : '收起');
    card.expand.setAttribute('aria-expanded', String(!folded));
  }

  toggle(card) {
    card.expanded = !card.expanded;
    this.place(card);
  }

  ended(job) {
    const card = this.cards.get(job.id);
    if (!card || card.home === this.screen || job.dismissed) return;
    this.notice?.show(`${job.title || '任务'}：${card.state.textContent}`);
  }

  // Redraws the verdict lines of ended jobs (a verdict may change when another job ends).
  refreshVerdicts() {
    for (const job of this.tracker.jobs.values()) if (job.ended) this.show(job);
  }

  show(job) {
    let card = this.cards.get(job.id);
    if (job.dismissed) {
      card?.root.remove();
      this.cards.delete(job.id);
      this.updateVisibility();
      return;
    }
    if (!card) {
      card = this.createCard(job);
      card.home = job.home || this.screen;
      this.cards.set(job.id, card);
      this.list.prepend(card.root);
    }
    this.fill(card, job);
    card.ended = job.ended;
    this.place(card);
    this.updateVisibility();
  }

  updateVisibility() {
    this.container.hidden = ![...this.cards.values()].some((card) => !card.root.hidden);
  }

  createCard(job) {
    const parts = {};
    parts.title = el('h3', { className: 'job-title' });
    parts.state = el('span', { className: 'job-state' });
    parts.stop = el('button', {
      type: 'button',
      className: 'button quiet',
      text: '停止',
      on: { click: () => this.tracker.stop(job.id).catch(() => {}) },
    });
    parts.reveal = el('button', {
      type: 'button',
      className: 'button quiet job-reveal',
      text: '打开目标文件夹',
      on: { click: () => this.onReveal?.(job) },
    });
    parts.report = el('button', {
      type: 'button',
      className: 'button quiet job-report',
      text: '详情',
      title: '打开本次导入的报告',
      hidden: true,
      on: { click: () => this.onOpenReport?.(job) },
    });
    parts.close = el('button', {
      type: 'button',
      className: 'button quiet',
      text: '关闭',
      'aria-label': '关闭此任务',
      on: { click: () => this.tracker.dismiss(job.id) },
    });
    parts.expand = el('button', {
      type: 'button',
      className: 'button quiet job-expand',
      on: { click: () => this.toggle(parts) },
    });
    parts.brief = el('span', { className: 'job-brief' });
    parts.verify = el('span', { className: 'job-verify' });
    parts.phase = el('div', { className: 'job-phase' });
    parts.barFill = el('div', { className: 'bar-fill' });
    parts.bar = el(
      'div',
      { className: 'bar', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100' },
      parts.barFill,
    );
    parts.stats = el('div', { className: 'job-stats' });
    parts.counts = el('div', { className: 'job-counts' });
    parts.backupCounts = el('div', { className: 'job-counts job-backup-counts', hidden: true });
    parts.errorList = el('ul', { className: 'job-error-list' });
    parts.errorSummary = el('summary');
    parts.errors = el('details', { className: 'job-errors', hidden: true }, parts.errorSummary, parts.errorList);
    parts.verdicts = el('div', { className: 'job-verdicts' });
    parts.root = el(
      'article',
      { className: 'job', dataset: { job: job.id } },
      el(
        'header',
        { className: 'job-head' },
        parts.title,
        parts.state,
        parts.brief,
        el(
          'div',
          { className: 'job-actions' },
          parts.verify,
          parts.stop,
          parts.reveal,
          parts.report,
          parts.expand,
          parts.close,
        ),
      ),
      parts.phase,
      parts.bar,
      parts.stats,
      parts.counts,
      parts.backupCounts,
      parts.errors,
      parts.verdicts,
    );
    parts.errorCount = -1;
    return parts;
  }

  fill(card, job) {
    const filler = this.fillers[job.kind];
    if (filler) {
      const brief = filler(card, job);
      if (brief) setBrief(card, brief.parts, brief.tone);
      return;
    }
    const p = job.progress;
    const backup = p.backup;
    // A photo that did not decode whole has an error line of its own but was copied.
    const undecodable = p.undecodable?.length || 0;
    // A pulled card is one line, not a failure of each photo left.
    const gone = p.sourceGone ? 1 : 0;
    const mainFailed = Math.max(0, p.errors.length - undecodable - gone);
    const failed = mainFailed + (backup?.errors.length ?? 0);
    const problems = p.errors.length + (backup?.errors.length ?? 0);
    const stateText = !job.ended
      ? job.stopping
        ? '正在停止…'
        : '正在复制'
      : gone
        ? '存储卡已移除'
        : p.cancelled
          ? '已停止'
          : failed
            ? '完成，有失败'
            : undecodable
              ? '完成，有照片无法完整解码'
              : '完成';
    const state = !job.ended ? 'running' : p.cancelled ? 'stopped' : problems ? 'failed' : 'done';
    card.root.dataset.state = state;
    setText(card.title, job.title || '复制任务');
    setText(card.state, stateText);
    card.stop.hidden = job.ended;
    card.stop.disabled = job.stopping;
    card.close.hidden = !job.ended;
    card.reveal.hidden = !(p.destinations?.length || p.destination);
    card.report.hidden = !(job.ended && p.report && this.onOpenReport);

    const work = this.tracker.work(job);
    const fraction = work.total > 0 ? Math.min(1, work.done / work.total) : job.ended ? 1 : 0;
    card.barFill.style.width = `${(fraction * 100).toFixed(1)}%`;
    card.bar.setAttribute('aria-valuenow', String(Math.round(fraction * 100)));

    if (!job.ended) {
      // The decode check counts photos, not bytes, in its step.
      const decoding = p.phase === '检查照片能否完整解码';
      const step = decoding ? `${p.phase} · ${formatCount(p.phaseBytes)} / ${formatCount(p.phaseTotal)} 张` : p.phase;
      setText(card.phase, [step, decoding ? '' : p.current].filter(Boolean).join(' · ') || '准备中');
      const speed = job.meter.speed();
      const remaining = job.meter.remaining(work.total);
      const pieces = [`${formatCount(p.done)} / ${formatCount(p.total)} 张`];
      if (backup) pieces.push(`备份 ${formatCount(backup.done)} / ${formatCount(p.total)} 张`);
      if (work.unit === 'bytes') pieces.push(`${formatBytes(work.done)} / ${formatBytes(work.total)}`);
      if (work.unit === 'bytes') pieces.push(speed === null ? '测速中' : formatSpeed(speed));
      pieces.push(remaining === null ? '剩余时间估算中' : `剩余约 ${formatDuration(remaining)}`);
      setText(card.stats, pieces.join(' · '));
    } else {
      const goneLine = gone ? p.errors.find((line) => line.startsWith('存储卡已移除')) || '存储卡已移除' : '';
      setText(card.phase, goneLine || (p.cancelled ? '已停止，可重新执行以跳过已校验的文件' : ''));
      const notDone = p.total - p.done;
      setText(
        card.stats,
        (p.cancelled || gone) && notDone > 0
          ? `${formatCount(p.done)} / ${formatCount(p.total)} 张已处理，${formatCount(notDone)} 张未处理`
          : `${formatCount(p.total)} 张已处理`,
      );
    }
    // Per destination with a backup: copied, recognised and failed in each.
    const countsOf = (d, failures, label) =>
      (label ? `${label}：` : '') +
      [
        `新复制 ${formatCount(d.copied)} 张`,
        `已导入过 ${formatCount(d.skipped)} 张`,
        `失败 ${formatCount(failures)} 张`,
        undecodable && d === p ? `无法完整解码 ${formatCount(undecodable)} 张` : '',
      ]
        .filter(Boolean)
        .join(' · ');
    setText(card.counts, countsOf(p, mainFailed, backup ? `目标 ${pathTail(p.destination, 2)}` : ''));
    card.counts.classList.toggle('has-failures', mainFailed > 0);
    card.backupCounts.hidden = !backup;
    if (backup) {
      setText(card.backupCounts, countsOf(backup, backup.errors.length, `备份 ${pathTail(backup.destination, 2)}`));
      card.backupCounts.classList.toggle('has-failures', backup.errors.length > 0);
    }

    if (problems !== card.errorCount) {
      card.errorCount = problems;
      card.errors.hidden = problems === 0;
      setText(card.errorSummary, `${problems} 个${undecodable ? '问题' : '失败'}，点此查看原因`);
      clear(card.errorList);
      for (const line of p.errors) card.errorList.append(el('li', { text: line }));
      for (const line of backup?.errors ?? []) card.errorList.append(el('li', { text: `备份：${line}` }));
    }

    clear(card.verdicts);
    if (job.ended) {
      const verdicts = this.verdictsFor(job);
      for (const verdict of verdicts) {
        card.verdicts.append(
          el(
            'div',
            { className: `verdict ${verdict.ok ? 'ok' : 'not-ok'}` },
            el('span', { className: 'verdict-source', text: verdict.label }),
            el('strong', { className: 'verdict-headline', text: verdict.headline }),
            el('span', { className: 'verdict-detail', text: verdict.detail }),
            ...(verdict.actions || (verdict.action ? [verdict.action] : [])).map((action) =>
              el('button', {
                type: 'button',
                className: 'button small verdict-action',
                text: action.text,
                on: { click: () => action.run() },
              }),
            ),
          ),
        );
      }
      // The folded line: whether each card may be formatted, then what was done.
      const headlines = verdicts.map((verdict) =>
        verdicts.length > 1 ? `${verdict.label}：${verdict.headline}` : verdict.headline,
      );
      const warn = p.cancelled || problems > 0 || verdicts.some((verdict) => !verdict.ok);
      setBrief(
        card,
        [
          ...headlines,
          gone ? card.phase.textContent : '',
          p.cancelled || gone ? card.stats.textContent : '',
          card.counts.textContent,
          backup ? card.backupCounts.textContent : '',
        ],
        warn ? 'warn' : verdicts.length ? 'ok' : '',
      );
      if (!card.verify.firstChild) card.verify.append(...this.actionsFor(job));
    }
  }
}

// The one line of a folded card, with its tone ("ok", "warn" or none).
function setBrief(card, parts, tone) {
  setText(card.brief, parts.filter(Boolean).join(' · '));
  card.brief.title = card.brief.textContent;
  card.brief.dataset.tone = tone;
}
