// 比对's head: the RAW and JPG folder boxes (each takes a picked or dropped folder), the start
// and cancel buttons and the progress line.

import { el, setText } from '../dom.js';
import { showPath } from '../path_text.js';

const sides = [
  ['raw', 'RAW 文件夹'],
  ['jpg', 'JPG 文件夹'],
];

export class FolderPairView {
  constructor() {
    this.boxes = {};
    for (const [side, label] of sides) {
      const path = el('div', { className: 'folder-path', text: '未选择' });
      const pick = el('button', { type: 'button', className: 'button', text: '选择…' });
      const root = el(
        'div',
        { className: 'folder-box', dataset: { drop: side }, 'aria-label': label },
        el('div', { className: 'folder-label', text: label }),
        path,
        pick,
      );
      this.boxes[side] = { root, path, pick };
    }
    this.startButton = el('button', { type: 'button', className: 'button primary', text: '开始比对' });
    this.cancelButton = el('button', { type: 'button', className: 'button', text: '取消', hidden: true });
    this.progressText = el('div', { className: 'compare-progress', role: 'status', 'aria-live': 'polite' });
    this.elements = [
      el('div', { className: 'folder-pair' }, this.boxes.raw.root, this.boxes.jpg.root),
      el('div', { className: 'actions' }, this.startButton, this.cancelButton, this.progressText),
    ];
  }

  bindPick(handler) {
    for (const [side] of sides) this.boxes[side].pick.addEventListener('click', () => handler(side));
  }

  bindStart(handler) {
    this.startButton.addEventListener('click', handler);
  }

  bindCancel(handler) {
    this.cancelButton.addEventListener('click', handler);
  }

  showFolders(folders, canStart) {
    for (const [side] of sides) showPath(this.boxes[side].path, folders[side], '未选择，可把文件夹拖到这里');
    this.startButton.disabled = !canStart;
  }

  // While a comparison runs its cancel button shows; `cancelling` once it was pressed.
  showRunning(running, cancelling = false) {
    this.cancelButton.hidden = !running;
    this.cancelButton.disabled = cancelling;
  }

  showProgress(text, { problem = false } = {}) {
    setText(this.progressText, text);
    this.progressText.classList.toggle('problem', problem);
  }

  // The side whose box lies under a point of the window, or null.
  sideAt(x, y) {
    if (x < 0) return null;
    const target = document.elementFromPoint(x, y)?.closest('[data-drop]');
    return target && Object.values(this.boxes).some((box) => box.root === target) ? target.dataset.drop : null;
  }

  showDropTarget(side) {
    for (const [name, box] of Object.entries(this.boxes)) box.root.classList.toggle('drop-target', name === side);
  }
}
