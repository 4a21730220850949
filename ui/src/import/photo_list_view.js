// The photo list of the import: filters, selection and the virtual rows with thumbnails.
// Owns its DOM; tells its owner when the selection changes or Enter asks for the import.

import { el, clear, setText, setTitle } from '../dom.js';
import { VirtualList } from '../virtual_list.js';
import { formatBytes, formatCaptureTime, formatCount } from '../format.js';
import { emptyFilter, filterPhotos, labelColours, labelName, summarize, dateRangeText } from './filters.js';

const rowHeight = 44;
const pathOf = (photo) => photo.path;

export class PhotoListView {
  // importState(photo): "verified" once a finished job of this session verified it in a
  // destination, "failed" when its copy failed, else null.
  constructor(
    container,
    { selection, thumbnails, importState, onSelectionChange, onShownChange, onEnter, onExport, onKeepShownOnly },
  ) {
    this.selection = selection;
    this.onShownChange = onShownChange; // the photos shown changed (a filter, another source)
    this.importState = importState || (() => null);
    this.isImported = (photo) => this.importState(photo) === 'verified';
    this.thumbnails = thumbnails;
    this.onSelectionChange = onSelectionChange;
    this.onEnter = onEnter;
    this.photos = [];
    this.shown = [];
    this.filter = { ...emptyFilter };
    this.cursor = -1;

    this.title = el('h1', { className: 'photos-name' });
    this.summary = el('div', { className: 'photos-summary num' });
    this.kindSelect = this.select(
      '类型',
      [
        ['all', '全部'],
        ['RAW', 'RAW'],
        ['JPG', 'JPG'],
      ],
      'kind',
    );
    this.ratingSelect = this.select(
      '星级',
      [
        ['0', '全部'],
        ['1', '★ 1 以上'],
        ['2', '★ 2 以上'],
        ['3', '★ 3 以上'],
        ['4', '★ 4 以上'],
        ['5', '★ 5'],
        ['-1', '无星级'],
      ],
      'rating',
    );
    this.labelSelect = this.select('标签', [['all', '全部']], 'label');
    this.cameraSelect = this.select('机身', [['all', '全部']], 'camera');
    this.importedSelect = this.select('导入', [['all', '全部']], 'imported');
    this.count = el('span', { className: 'selection-count num', 'aria-live': 'polite' });
    // Chosen photos this list does not show (filtered out, or of other sources) are imported
    // too: said here, with the way to leave them out.
    this.hiddenText = el('span');
    this.hiddenButton = el('button', {
      type: 'button',
      className: 'button small quiet',
      id: 'deselect-hidden',
      on: { click: () => onKeepShownOnly?.() },
    });
    this.hiddenNote = el(
      'div',
      { className: 'selection-hidden', id: 'selection-hidden', role: 'status', hidden: true },
      this.hiddenText,
      this.hiddenButton,
    );
    const allButton = el('button', {
      type: 'button',
      className: 'button small',
      text: '全选',
      title: 'Ctrl+A',
      on: { click: () => this.selectShown(true) },
    });
    const noneButton = el('button', {
      type: 'button',
      className: 'button small',
      text: '全不选',
      title: 'Ctrl+Shift+A',
      on: { click: () => this.selectShown(false) },
    });
    const exportButton = onExport
      ? el('button', { type: 'button', className: 'button small', text: '导出所选…', on: { click: () => onExport() } })
      : null;
    allButton.id = 'select-all';
    noneButton.id = 'select-none';

    this.list = new VirtualList({
      rowHeight,
      label: '照片',
      createRow: () => this.createRow(),
      fillRow: (row, photo, index) => this.fillRow(row, photo, index),
      onRangeInView: (range) => this.loadThumbnails(range),
    });
    this.list.element.id = 'photo-list';
    this.list.element.addEventListener('click', (event) => this.click(event));
    // A shift-click chooses a range of rows; the browser would also paint a text selection
    // across them.
    this.list.element.addEventListener('mousedown', (event) => {
      if (!event.shiftKey) return;
      event.preventDefault();
      this.list.element.focus();
    });
    this.list.element.addEventListener('keydown', (event) => this.key(event));
    this.empty = el(
      'div',
      { className: 'photos-empty' },
      el(
        'div',
        {},
        el('strong', { text: '还没有照片' }),
        el('span', { text: '插入存储卡，或把文件夹拖到窗口，扫描后照片会列在这里。' }),
      ),
    );
    this.columns = el(
      'div',
      { className: 'list-columns', 'aria-hidden': 'true' },
      el('span'),
      el('span'),
      el('span', { text: '文件名' }),
      el('span', { text: '类型' }),
      el('span', { text: '拍摄时间' }),
      el('span', { className: 'col-camera', text: '机身' }),
      el('span', { className: 'col-stars', text: '星级' }),
      el('span', { className: 'col-label', text: '标签' }),
    );

    container.append(
      el(
        'div',
        { className: 'photos-head' },
        el(
          'div',
          { className: 'photos-title' },
          this.title,
          el('span', { className: 'spacer' }),
          this.count,
          allButton,
          noneButton,
          exportButton,
        ),
        this.summary,
        this.hiddenNote,
      ),
      el(
        'div',
        { className: 'toolbar' },
        this.kindSelect.label,
        this.ratingSelect.label,
        this.labelSelect.label,
        this.cameraSelect.label,
        this.importedSelect.label,
      ),
      this.columns,
      this.list.element,
      this.empty,
    );

    thumbnails.onLoaded((path) => {
      for (let i = this.list.first; i <= this.list.last; i += 1) {
        if (this.shown[i]?.path === path) this.fillThumb(this.list.rowFor(i), this.shown[i]);
      }
    });
    this.update();
  }

  select(text, options, key) {
    const control = el('select', { on: { change: () => this.setFilter(key, control.value) } });
    control.id = `filter-${key}`;
    for (const [value, label] of options) control.append(el('option', { value, text: label }));
    return { control, label: el('label', { htmlFor: control.id }, text, control) };
  }

  setOptions(selectParts, options, keep) {
    const { control } = selectParts;
    clear(control);
    for (const [value, label] of options) control.append(el('option', { value, text: label }));
    control.value = options.some(([value]) => value === keep) ? keep : options[0][0];
  }

  setFilter(key, value) {
    this.filter = { ...this.filter, [key]: key === 'rating' ? Number(value) : value };
    this.update({ keepScroll: false });
  }

  // Shows a new photo list (a source, or all of them) with its heading; `summary` is the
  // list's summary when the caller has it already (a scan's, or its sources' merged).
  show(photos, title, summary = null) {
    this.photos = photos || [];
    setText(this.title, title);
    summary ||= summarize(this.photos);
    this.setOptions(
      this.labelSelect,
      [
        ['all', '全部'],
        ['none', '无标签'],
        ...summary.labels.map(({ label, count }) => [label, `${labelName(label)}（${count}）`]),
      ],
      this.filter.label,
    );
    this.setOptions(
      this.cameraSelect,
      [['all', '全部'], ...summary.cameras.map(({ camera, count }) => [camera, `${camera || '未知机身'}（${count}）`])],
      this.filter.camera,
    );
    this.filter = { ...this.filter, label: this.labelSelect.control.value, camera: this.cameraSelect.control.value };
    const parts = [
      `${formatCount(summary.count)} 张`,
      `RAW ${formatCount(summary.raw)} · JPG ${formatCount(summary.jpg)}`,
      formatBytes(summary.bytes),
    ];
    const range = dateRangeText(summary.first, summary.last);
    if (range) parts.push(range);
    setText(this.summary, this.photos.length ? parts.join(' · ') : '');
    this.cursor = -1;
    this.update({ keepScroll: false });
  }

  update({ keepScroll = true } = {}) {
    this.showImportedOptions();
    this.shown = filterPhotos(this.photos, this.filter, this.isImported);
    const hasPhotos = this.photos.length > 0;
    this.empty.hidden = hasPhotos;
    this.list.element.hidden = !hasPhotos;
    this.columns.hidden = !hasPhotos;
    this.list.setItems(this.shown, { keepScroll });
    this.updateCount();
    this.onShownChange?.();
  }

  // The import filter's choices with their counts.
  showImportedOptions() {
    let imported = 0;
    for (const photo of this.photos) if (this.isImported(photo)) imported += 1;
    this.setOptions(
      this.importedSelect,
      [
        ['all', '全部'],
        ['no', `未导入（${formatCount(this.photos.length - imported)}）`],
        ['yes', `已导入（${formatCount(imported)}）`],
      ],
      this.filter.imported,
    );
  }

  // A job ended: marks change, and so may what the import filter shows.
  importsChanged() {
    if (this.filter.imported === 'all') {
      this.showImportedOptions();
      this.list.refresh();
    } else {
      this.update();
    }
  }

  updateCount() {
    const chosen = this.selection.countIn(this.shown, pathOf);
    const filtered =
      this.shown.length !== this.photos.length ? `（筛选后显示，共 ${formatCount(this.photos.length)} 张）` : '';
    setText(this.count, `已选 ${formatCount(chosen)} / ${formatCount(this.shown.length)} 张${filtered}`);
    this.showHidden();
  }

  // How many photos are chosen in all, so the list can say how many of them it does not show.
  showChosenTotal(total) {
    this.chosenTotal = total;
    this.showHidden();
  }

  showHidden() {
    const hidden = Math.max(0, (this.chosenTotal ?? 0) - this.selection.countIn(this.shown, pathOf));
    this.hiddenNote.hidden = hidden === 0;
    if (hidden === 0) return;
    const why = this.shown.length !== this.photos.length ? '被筛选隐藏或在其他来源中' : '在其他来源中';
    setText(this.hiddenText, `另有 ${formatCount(hidden)} 张已选照片未显示（${why}），开始导入时也会导入。`);
    setText(this.hiddenButton, `不导入这 ${formatCount(hidden)} 张`);
  }

  selectionChanged() {
    this.list.refresh();
    this.updateCount();
    this.onSelectionChange?.();
  }

  selectShown(on) {
    if (on) this.selection.addAll(this.shown, pathOf);
    else this.selection.removeAll(this.shown, pathOf);
    this.selectionChanged();
  }

  createRow() {
    const row = el('div', { className: 'photo-row', role: 'option' });
    row.check = el('input', { type: 'checkbox', className: 'check', tabIndex: -1, 'aria-hidden': 'true' });
    row.thumb = el('img', { className: 'thumb', alt: '', decoding: 'async' });
    row.mark = el('span', { className: 'import-mark' });
    row.nameText = el('span', { className: 'name-text' });
    row.name = el('span', { className: 'cell name' }, row.mark, row.nameText);
    row.kind = el('span', { className: 'kind' });
    row.time = el('span', { className: 'cell muted num' });
    row.camera = el('span', { className: 'cell muted col-camera' });
    row.stars = el('span', { className: 'stars col-stars' });
    row.label = el('span', { className: 'cell col-label' });
    row.append(
      row.check,
      el('span', { className: 'thumb-box' }, row.thumb),
      row.name,
      row.kind,
      row.time,
      row.camera,
      row.stars,
      row.label,
    );
    return row;
  }

  fillRow(row, photo, index) {
    const selected = this.selection.has(photo.path);
    row.classList.toggle('selected', selected);
    row.classList.toggle('cursor', index === this.cursor);
    row.setAttribute('aria-selected', String(selected));
    row.check.checked = selected;
    setText(row.nameText, photo.name);
    setTitle(row.name, photo.path);
    const state = this.importState(photo);
    row.mark.dataset.state = state || '';
    setText(row.mark, state === 'verified' ? '✓' : state === 'failed' ? '✗' : '');
    row.mark.title = state === 'verified' ? '已导入：已校验保存到目标文件夹' : state === 'failed' ? '复制失败' : '';
    setText(row.kind, photo.kind);
    row.kind.className = `kind ${photo.kind === 'RAW' ? 'raw' : 'jpg'}`;
    setText(row.time, formatCaptureTime(photo.date));
    setText(row.camera, photo.camera);
    setText(row.stars, photo.rating ? '★'.repeat(Math.min(5, photo.rating)) : '');
    clear(row.label);
    if (photo.colorLabel) {
      const name = labelName(photo.colorLabel);
      row.label.append(
        el('span', { className: 'label-dot', style: { background: labelColours[name] || '#777' } }),
        name,
      );
      setTitle(row.label, photo.colorLabel);
    }
    this.fillThumb(row, photo);
  }

  fillThumb(row, photo) {
    if (!row) return;
    const url = this.thumbnails.get(photo.path);
    if (url) {
      if (row.thumb.getAttribute('src') !== url) row.thumb.src = url;
      row.thumb.classList.remove('empty-thumb');
    } else {
      if (row.thumb.hasAttribute('src')) row.thumb.removeAttribute('src');
      row.thumb.classList.add('empty-thumb');
    }
  }

  loadThumbnails({ first, last }) {
    const paths = [];
    for (let i = first; i <= last && i < this.shown.length; i += 1) paths.push(this.shown[i].path);
    this.thumbnails.want(paths);
  }

  indexOfRow(target) {
    const row = target.closest('.vlist-row');
    return row ? Number(row.dataset.index) : -1;
  }

  click(event) {
    const index = this.indexOfRow(event.target);
    if (index < 0) return;
    if (event.shiftKey) {
      this.selection.extend(this.shown, index, pathOf);
      window.getSelection()?.removeAllRanges();
    } else {
      this.selection.toggle(this.shown[index].path, index);
    }
    this.cursor = index;
    this.selectionChanged();
  }

  moveCursor(index, extend) {
    if (this.shown.length === 0) return;
    const next = Math.max(0, Math.min(this.shown.length - 1, index));
    if (extend) {
      if (this.selection.anchor < 0) this.selection.anchor = Math.max(0, this.cursor);
      this.selection.extend(this.shown, next, pathOf);
    }
    this.cursor = next;
    this.list.scrollToIndex(next);
    if (extend) this.selectionChanged();
    else this.list.refresh();
  }

  key(event) {
    const page = this.list.pageRows();
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (event.key in moves) {
      this.moveCursor(this.cursor < 0 ? 0 : this.cursor + moves[event.key], event.shiftKey);
    } else if (event.key === 'Home' || event.key === 'End') {
      this.moveCursor(event.key === 'Home' ? 0 : this.shown.length - 1, event.shiftKey);
    } else if (event.key === ' ') {
      if (this.cursor < 0) this.cursor = 0;
      if (this.shown[this.cursor]) this.selection.toggle(this.shown[this.cursor].path, this.cursor);
      this.selectionChanged();
    } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
      this.selectShown(!event.shiftKey);
    } else if (event.key === 'Enter') {
      this.onEnter?.();
    } else {
      return;
    }
    event.preventDefault();
  }
}
