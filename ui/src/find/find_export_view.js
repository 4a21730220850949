// 找片's last panel: the export options, the place to export to, and the export button with
// what it will do or what stands in its way.

import { el, setText } from '../dom.js';
import { formatCount } from '../format.js';
import { showPath } from '../path_text.js';
import { ExportOptionsPanel } from '../export/options_view.js';

export class FindExportView {
  constructor(preferences) {
    this.options = new ExportOptionsPanel(preferences, { title: null, onChange: () => this.onOptionsChange?.() });
    this.destinationText = el('div', { className: 'folder-path unset', text: '未选择' });
    this.destinationButton = el('button', { type: 'button', className: 'button', text: '选择…' });
    this.exportButton = el('button', { type: 'button', className: 'button primary', text: '导出' });
    this.state = el('p', { className: 'export-state', role: 'status' });
    this.element = el(
      'section',
      { className: 'panel', 'aria-label': '导出' },
      el('div', { className: 'panel-head' }, el('h2', { text: '4. 导出' })),
      this.options.element,
      el(
        'div',
        { className: 'field' },
        el('label', { text: '保存位置' }),
        el('div', { className: 'folder-box small' }, this.destinationText, this.destinationButton),
      ),
      el('div', { className: 'actions' }, this.exportButton, this.state),
    );
  }

  bindOptionsChange(handler) {
    this.onOptionsChange = handler;
  }

  bindPickDestination(handler) {
    this.destinationButton.addEventListener('click', handler);
  }

  bindExport(handler) {
    this.exportButton.addEventListener('click', handler);
  }

  // The options as the model plans with them: the settings and their check.
  optionValues() {
    return { settings: this.options.settings, checked: this.options.check() };
  }

  showDestination(path) {
    showPath(this.destinationText, path, '未选择');
  }

  // A plan ({files, lacking, folderName} or {error}); `shown` when its error is worth a
  // warning (a search was made).
  showPlan(plan, destination, shown) {
    this.exportButton.disabled = Boolean(plan.error);
    setText(this.exportButton, plan.files ? `导出 ${formatCount(plan.files.length)} 个文件` : '导出');
    const lacking = plan.lacking?.length
      ? `（${plan.lacking.length} 个编号没有所选类型的文件：${plan.lacking
          .slice(0, 10)
          .map((n) => n.text)
          .join('、')}）`
      : '';
    setText(this.state, plan.error ? plan.error : `将导出到 ${destination}/${plan.folderName}${lacking}`);
    this.state.classList.toggle('problem', Boolean(plan.error) && shown);
  }

  showExporting(busy) {
    this.exportButton.disabled = busy;
  }

  showState(text, { problem = false } = {}) {
    setText(this.state, text);
    this.state.classList.toggle('problem', problem);
  }
}
