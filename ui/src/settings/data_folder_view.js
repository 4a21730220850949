// 设置's data folder: where Tavrin keeps its records, how much it holds, and the removal of
// the scan caches (copy records stay: they name verified copies). Owns its section.

import { el, setText } from '../dom.js';
import { formatBytes, formatCount } from '../format.js';

export class DataFolderView {
  constructor({ call }) {
    this.call = call;
    this.path = el('div', { className: 'about-line', id: 'data-folder-path' });
    this.usage = el('div', { className: 'about-line', id: 'data-folder-usage' });
    this.status = el('div', { className: 'status-line', role: 'status' });
    this.clearButton = el('button', {
      type: 'button',
      className: 'button',
      id: 'clear-caches',
      text: '清除扫描缓存',
      on: { click: () => this.clear() },
    });
    this.element = el(
      'section',
      { className: 'section', id: 'settings-data-folder' },
      el('h2', { text: '数据文件夹' }),
      el('p', {
        className: 'muted',
        text: '扫描缓存让再次扫描更快，半年未用的会自动清除；复制记录证明照片已校验保存，不会清除。',
      }),
      this.path,
      this.usage,
      el('div', { className: 'section-row', style: { marginTop: '10px' } }, this.clearButton, this.status),
    );
  }

  async refresh() {
    try {
      this.show(await this.call('data-folder'));
    } catch (error) {
      setText(this.usage, error.message);
    }
  }

  show(usage) {
    setText(this.path, usage.path);
    setText(
      this.usage,
      `共 ${formatBytes(usage.bytes)}，${formatCount(usage.files)} 个文件；其中扫描缓存 ${formatBytes(usage.cacheBytes)}（${formatCount(usage.cacheFiles)} 条），复制记录 ${formatCount(usage.copyRecords)} 条`,
    );
  }

  async clear() {
    this.clearButton.disabled = true;
    setText(this.status, '正在清除…');
    try {
      const usage = await this.call('clear-caches');
      this.show(usage);
      setText(this.status, `已清除 ${formatCount(usage.removed)} 条扫描缓存`);
    } catch (error) {
      setText(this.status, error.message);
    } finally {
      this.clearButton.disabled = false;
    }
  }
}
