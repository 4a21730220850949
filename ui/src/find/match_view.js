// 找片's third panel: the find button, what was found, the numbers not found, and one row per
// number found, those with several shots first with a box per shot to choose.

import { el, clear, setText } from '../dom.js';
import { formatCaptureTime, formatCount } from '../format.js';
import { relativeTo } from '../paths.js';
import { showThumbnail } from '../thumbnail_box.js';

const shownFile = (shot) => shot.jpg ?? shot.raw;

export class MatchView {
  constructor(thumbnails) {
    this.thumbnails = thumbnails;
    this.findButton = el('button', { type: 'button', className: 'button primary', text: '查找照片' });
    this.hint = el('span', { className: 'muted' });
    this.summary = el('div', { className: 'match-summary', role: 'status', hidden: true });
    this.missing = el('div', { className: 'missing', hidden: true });
    this.settle = el('div', { className: 'settle', hidden: true, 'aria-label': '一次选定' });
    this.resultList = el('div', { className: 'match-list' });
    this.element = el(
      'section',
      { className: 'panel', 'aria-label': '查找结果' },
      el(
        'div',
        { className: 'panel-head' },
        el('h2', { text: '3. 核对照片' }),
        el('div', { className: 'inline' }, this.hint, this.findButton),
      ),
      this.summary,
      this.missing,
      this.settle,
      this.resultList,
    );
    this.onChoose = () => {};
    this.onSettle = () => {};
    thumbnails.onLoaded(() => this.refreshThumbnails());
  }

  bindFind(handler) {
    this.findButton.addEventListener('click', handler);
  }

  // handler(numberKey, shotId, on): a shot's box changed; answers whether its number now has
  // a choice.
  bindChoose(handler) {
    this.onChoose = handler;
  }

  // handler(by, key): settle every number to choose by folder `key` ("folder") or body ("camera").
  bindSettle(handler) {
    this.onSettle = handler;
  }

  // The folders and bodies that settle numbers at once ({ folder, camera } of [{ key, count }]);
  // hidden when none does.
  showSettle(options) {
    clear(this.settle);
    const ways = [
      ['folder', '按文件夹一次选定：'],
      ['camera', '按相机一次选定：'],
    ].filter(([by]) => options[by].length);
    this.settle.hidden = ways.length === 0;
    for (const [by, label] of ways)
      this.settle.append(
        el(
          'div',
          { className: 'inline' },
          el('span', { className: 'muted small', text: label }),
          options[by].map(({ key, count }) => {
            const button = el('button', {
              type: 'button',
              className: 'button small',
              dataset: { settleBy: by },
              text: `${key}（${formatCount(count)} 个编号）`,
            });
            button.addEventListener('click', () => this.onSettle(by, key));
            return button;
          }),
        ),
      );
  }

  showFindState(ready, hint) {
    this.findButton.disabled = !ready;
    setText(this.hint, hint);
  }

  // The matches of `match` in `library` with the choices so far; null clears the panel.
  showMatch(match, choice, library) {
    clear(this.summary);
    clear(this.resultList);
    clear(this.missing);
    this.summary.hidden = !match;
    this.missing.hidden = true;
    if (!match) return;
    const found = match.results.filter((r) => r.status !== 'missing').length;
    const stat = (value, label, bad = false) =>
      el(
        'span',
        { className: `stat${bad ? ' bad' : ''}` },
        el('span', { className: 'stat-value', text: formatCount(value) }),
        el('span', { className: 'stat-label', text: label }),
      );
    this.summary.append(
      stat(found, '个编号找到了'),
      stat(match.toChoose, '个需要选择'),
      stat(match.missing.length, '个没有找到', match.missing.length > 0),
    );
    if (match.missing.length) {
      this.missing.hidden = false;
      this.missing.append(
        el('span', { className: 'problem', text: '没有找到的编号：' }),
        el(
          'div',
          { className: 'chips' },
          match.missing.map((n) => el('span', { className: 'chip bad', dataset: { missing: n.key }, text: n.text })),
        ),
      );
    }
    // Choices first: they block the export.
    const ordered = [
      ...match.results.filter((r) => r.status === 'choose'),
      ...match.results.filter((r) => r.status === 'found'),
    ];
    for (const r of ordered) this.resultList.append(this.resultRow(r, choice.get(r.number.key), library));
    this.thumbnails.want(
      match.results.filter((r) => r.status === 'choose').flatMap((r) => r.shots.map((s) => shownFile(s).path)),
    );
  }

  resultRow(result, chosen, library) {
    const row = el(
      'div',
      {
        className: `match-row ${result.status}${chosen.size ? ' resolved' : ''}`,
        dataset: { number: result.number.key },
      },
      el('div', { className: 'match-number', text: result.number.text }),
    );
    const shots = el('div', { className: 'shots' });
    if (result.status === 'choose')
      shots.append(
        el('div', {
          className: 'choose-hint',
          text: `有 ${result.shots.length} 张同号照片，请选择要哪一张（可多选）：`,
        }),
      );
    for (const shot of result.shots) {
      const files = [shot.raw, shot.jpg]
        .filter(Boolean)
        .map((p) => p.name)
        .join(' + ');
      const where = relativeTo(library.path, shot.photos[0].path).replace(/[^/]*$/, '') || '/';
      const text = el(
        'div',
        { className: 'shot-text' },
        el('span', { className: 'shot-files', text: files }),
        el('span', {
          className: 'shot-meta',
          text: [shot.camera || '相机未知', formatCaptureTime(shot.date) || '时间未知'].join(' · '),
        }),
        el('span', { className: 'muted small', text: where }),
      );
      if (result.status === 'choose') {
        const box = el('input', { type: 'checkbox', checked: chosen.has(shot.id), dataset: { shot: shot.id } });
        box.addEventListener('change', () =>
          row.classList.toggle('resolved', this.onChoose(result.number.key, shot.id, box.checked)),
        );
        const file = shownFile(shot);
        const thumb = el('div', { className: 'thumb', dataset: { thumbFor: file.path, kind: file.kind } });
        showThumbnail(thumb, this.thumbnails, file.path, file.kind);
        shots.append(el('label', { className: 'shot choice' }, box, thumb, text));
      } else {
        shots.append(el('div', { className: 'shot' }, text));
      }
    }
    row.append(shots);
    return row;
  }

  refreshThumbnails() {
    for (const box of this.resultList.querySelectorAll('[data-thumb-for]'))
      showThumbnail(box, this.thumbnails, box.dataset.thumbFor, box.dataset.kind);
  }
}
