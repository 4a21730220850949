// The source column: one card per source with its scan, summary and verdict.

import { el, clear, setText, setTitle } from '../dom.js';
import { formatBytes, formatCount } from '../format.js';
import { dateRangeText } from './filters.js';
import { describeScan } from '../scan_progress.js';
import { showPath } from '../path_text.js';
import { pathTail } from '../paths.js';

const kindNames = { card: '存储卡', disk: '磁盘', folder: '文件夹' };

export class SourcesView {
  constructor(container, sources, { onShow, onPick, verdictFor }) {
    this.sources = sources;
    this.onShow = onShow;
    this.verdictFor = verdictFor;
    this.current = null; // source id, or 'all'
    this.cards = new Map();
    this.allButton = el('button', {
      type: 'button',
      className: 'button small quiet',
      text: '全部来源',
      hidden: true,
      on: { click: () => this.onShow('all') },
    });
    this.list = el('div', { className: 'source-list', id: 'source-list' });
    const pick = el('button', {
      type: 'button',
      className: 'button small',
      id: 'add-folder',
      text: '添加文件夹…',
      on: { click: onPick },
    });
    container.append(
      el(
        'div',
        { className: 'panel-head' },
        el('h2', { text: '来源' }),
        el('div', { className: 'section-row' }, this.allButton, pick),
      ),
      this.list,
      el('p', { className: 'sources-hint', text: '插入存储卡会自动出现在这里；也可以把文件夹拖到窗口上。' }),
    );
    sources.onChange(() => this.render());
    this.render();
  }

  setCurrent(id) {
    this.current = id;
    this.render();
  }

  render() {
    const present = new Set();
    for (const source of this.sources.list) {
      present.add(source.id);
      let card = this.cards.get(source.id);
      if (!card) {
        card = this.createCard(source);
        this.cards.set(source.id, card);
      }
      this.list.append(card.root); // keeps list order
      this.fill(card, source);
    }
    for (const [id, card] of this.cards) {
      if (!present.has(id)) {
        card.root.remove();
        this.cards.delete(id);
      }
    }
    this.allButton.hidden = this.sources.scanned().length < 2;
    this.allButton.setAttribute('aria-pressed', String(this.current === 'all'));
  }

  createCard(source) {
    const c = {};
    c.name = el('span', { className: 'source-name' });
    c.badge = el('span', { className: 'badge' });
    c.path = el('div', { className: 'source-path' });
    c.summary = el('div', { className: 'source-summary num' });
    c.dates = el('div', { className: 'source-dates num' });
    c.open = el(
      'button',
      { type: 'button', className: 'source-open', on: { click: () => this.onShow(source.id) } },
      el('div', { className: 'source-top' }, c.name, c.badge),
      c.path,
      c.summary,
      c.dates,
    );
    c.scanText = el('div', { className: 'source-scan-text num' });
    c.barFill = el('div', { className: 'bar-fill' });
    c.bar = el('div', { className: 'bar', role: 'progressbar', 'aria-label': '扫描进度' }, c.barFill);
    c.scanBox = el('div', { className: 'source-scan' }, c.bar, c.scanText);
    c.error = el('div', { className: 'source-error', role: 'alert' });
    c.gone = el('div', { className: 'source-gone', role: 'status' });
    c.verdict = el('div', { className: 'source-verdict' });
    c.scan = el('button', {
      type: 'button',
      className: 'button small',
      on: { click: () => this.sources.scan(source.id) },
    });
    c.cancel = el('button', {
      type: 'button',
      className: 'button small',
      text: '取消扫描',
      on: { click: () => this.sources.cancel(source.id) },
    });
    c.remove = el('button', {
      type: 'button',
      className: 'button small quiet',
      text: '移除',
      title: '从列表中移除（不会改动任何文件）',
      on: { click: () => this.sources.remove(source.id) },
    });
    c.root = el(
      'div',
      { className: 'source', dataset: { source: source.path } },
      c.open,
      c.scanBox,
      c.error,
      c.gone,
      c.verdict,
      el('div', { className: 'source-actions' }, c.scan, c.cancel, c.remove),
    );
    return c;
  }

  fill(c, source) {
    setText(c.name, source.label);
    setText(c.badge, kindNames[source.kind] || '来源');
    showPath(c.path, source.path, ''); // the end of a long path stays in view
    c.root.setAttribute('aria-current', String(this.current === source.id));
    const s = source.summary;
    setText(
      c.summary,
      s
        ? `${formatCount(s.count)} 张 · RAW ${formatCount(s.raw)} / JPG ${formatCount(s.jpg)} · ${formatBytes(s.bytes)}`
        : source.scan
          ? ''
          : '尚未扫描',
    );
    setText(c.dates, s ? dateRangeText(s.first, s.last) : '');
    c.dates.hidden = !c.dates.textContent;

    const scanning = Boolean(source.scan);
    c.scanBox.hidden = !scanning;
    if (scanning) {
      if (source.scan.queued) {
        setText(c.scanText, '等待扫描…');
        c.bar.classList.add('indeterminate');
      } else {
        const { text, fraction } = describeScan(source.scan.state);
        setText(
          c.scanText,
          source.scan.cancelling
            ? '正在取消…'
            : source.scan.state.current
              ? `${text} · ${source.scan.state.current}`
              : text,
        );
        c.bar.classList.toggle('indeterminate', fraction === null);
        c.barFill.style.width = fraction === null ? '' : `${(fraction * 100).toFixed(1)}%`;
      }
    }
    setText(c.error, source.error);
    c.error.hidden = !source.error;
    setText(c.gone, source.gone ? `已拔出或无法读取（${source.gone}）。重新插入后可以继续导入。` : '');
    c.gone.hidden = !source.gone;
    c.root.classList.toggle('gone', Boolean(source.gone));
    setText(c.scan, source.photos ? '重新扫描' : '扫描');
    c.scan.hidden = scanning;
    c.cancel.hidden = !scanning;
    c.remove.disabled = this.sources.scanning === source;

    clear(c.verdict);
    const verdict = source.photos ? this.verdictFor(source) : null;
    c.verdict.hidden = !verdict;
    if (verdict) {
      const state = verdict.ok ? 'ok' : verdict.headline === '正在核对' ? 'pending' : 'not-ok';
      c.verdict.className = `source-verdict ${state}`;
      setTitle(c.verdict, verdict.detail);
      c.verdict.append(el('span', { className: 'verdict-badge', text: verdict.headline }));
      if (verdict.ok && verdict.places.length) {
        const where = el('div', {
          className: 'verdict-where',
          text: verdict.places.map((place) => pathTail(place, 3)).join('、'),
          title: verdict.places.join('\n'),
        });
        c.verdict.append(el('div', { className: 'verdict-line', text: `${verdict.summary}到：` }), where);
      } else {
        c.verdict.append(el('div', { className: 'verdict-line', text: verdict.summary }));
      }
      if (verdict.warning)
        c.verdict.append(el('div', { className: 'verdict-line verdict-warning', text: verdict.warning }));
      for (const action of verdict.actions || [])
        c.verdict.append(
          el('button', {
            type: 'button',
            className: 'button small verdict-action',
            text: action.text,
            on: { click: () => action.run() },
          }),
        );
    }
  }
}
