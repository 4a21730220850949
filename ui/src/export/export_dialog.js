// Exporting a selection of photos (from the import list): the export options, a place to
// save, and the export job, followed in the job area.

import { el, setText } from '../dom.js';
import { formatCount } from '../format.js';
import { showPath } from '../path_text.js';
import { selectionToExport } from '../find/matcher.js';
import { filesToExport } from './options.js';
import { ExportOptionsPanel } from './options_view.js';

export class ExportDialog {
  constructor({ call, notice, tracker, preferences }) {
    this.call = call;
    this.notice = notice;
    this.tracker = tracker;
    this.photos = [];
    this.destination = '';
    this.options = new ExportOptionsPanel(preferences, { title: null, onChange: () => this.showState() });
    this.heading = el('h2');
    this.destinationText = el('div', { className: 'folder-path unset' });
    this.state = el('p', { className: 'export-state', role: 'status' });
    this.startButton = el('button', {
      type: 'button',
      className: 'button primary',
      text: '导出',
      on: { click: () => this.start() },
    });
    this.dialog = el(
      'dialog',
      { className: 'dialog wide', 'aria-label': '导出所选照片' },
      this.heading,
      this.options.element,
      el(
        'div',
        { className: 'field' },
        el('label', { text: '保存位置' }),
        el(
          'div',
          { className: 'folder-box small' },
          this.destinationText,
          el('button', { type: 'button', className: 'button', text: '选择…', on: { click: () => this.pick() } }),
        ),
      ),
      this.state,
      el(
        'div',
        { className: 'dialog-buttons' },
        this.startButton,
        el('button', { type: 'button', className: 'button', text: '取消', on: { click: () => this.dialog.close() } }),
      ),
    );
    document.body.append(this.dialog);
    showPath(this.destinationText, '', '未选择');
  }

  open(photos) {
    this.photos = photos;
    setText(this.heading, `导出所选的 ${formatCount(photos.length)} 张照片`);
    this.showState();
    this.dialog.showModal();
  }

  async pick() {
    const paths = await this.call('pick', { directories: true, multiple: false, title: '选择导出位置' });
    if (!paths?.length) return;
    this.destination = paths[0];
    showPath(this.destinationText, this.destination, '未选择');
    this.showState();
  }

  plan() {
    const checked = this.options.check();
    if (checked.error) return { error: checked.error };
    const files = selectionToExport(this.photos, filesToExport(this.options.settings));
    if (files.length === 0) return { error: '所选照片里没有这种类型的文件' };
    if (!this.destination) return { error: '请选择导出位置', files, waiting: true };
    return { files, options: checked.options, folderName: checked.folderName };
  }

  showState() {
    const plan = this.plan();
    this.startButton.disabled = Boolean(plan.error);
    setText(this.startButton, plan.files ? `导出 ${formatCount(plan.files.length)} 个文件` : '导出');
    setText(this.state, plan.error ?? `将导出到 ${this.destination}/${plan.folderName}`);
    this.state.classList.toggle('problem', Boolean(plan.error) && !plan.waiting);
  }

  async start() {
    const plan = this.plan();
    if (plan.error) return;
    this.startButton.disabled = true;
    try {
      await this.tracker.start(
        'export',
        {
          files: plan.files,
          destination: this.destination,
          useSubfolder: true,
          folderName: plan.folderName,
          options: plan.options,
        },
        { kind: 'export', title: `导出所选照片（${formatCount(plan.files.length)} 个文件）` },
      );
      this.dialog.close();
    } catch (error) {
      setText(this.state, error.message);
      this.state.classList.add('problem');
      this.startButton.disabled = false;
    }
  }
}
