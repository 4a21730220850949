// Shows a folder in the desktop's file manager ("reveal"). The native side checks that the
// folder is there before it asks a file manager, so its "无法打开文件夹，请检查权限或硬盘连接"
// means no file manager could be opened: the page says that, and gives the path to copy.

import { el, setText } from './dom.js';

export const noFileManager = '无法打开文件夹，请检查权限或硬盘连接';

export class FolderReveal {
  constructor(call, notice) {
    this.call = call;
    this.notice = notice;
    this.path = el('input', {
      type: 'text',
      className: 'path-copy',
      readOnly: true,
      spellcheck: false,
      'aria-label': '文件夹位置',
    });
    this.copied = el('span', { className: 'muted', role: 'status' });
    this.dialog = el(
      'dialog',
      { className: 'dialog', id: 'reveal-dialog', 'aria-labelledby': 'reveal-heading' },
      el('h2', { id: 'reveal-heading', text: '没能打开文件管理器' }),
      el(
        'div',
        { className: 'dialog-body' },
        el('p', {
          text: '这台电脑上没有可以打开文件夹的文件管理器，或者它没有响应。文件夹在这里，可以复制路径后在别处打开：',
        }),
        this.path,
        this.copied,
      ),
      el(
        'div',
        { className: 'dialog-buttons' },
        el('button', {
          type: 'button',
          className: 'button',
          id: 'reveal-copy',
          text: '复制路径',
          on: { click: () => this.copy() },
        }),
        el('button', { type: 'button', className: 'button', text: '关闭', on: { click: () => this.dialog.close() } }),
      ),
    );
    document.body.append(this.dialog);
  }

  async reveal(path) {
    try {
      await this.call('reveal', { path });
    } catch (error) {
      if (error.message === noFileManager) this.showPath(path);
      else this.notice.error(error.message);
    }
  }

  showPath(path) {
    this.path.value = path;
    setText(this.copied, '');
    this.dialog.showModal();
    this.path.focus();
    this.path.select();
  }

  async copy() {
    this.path.focus();
    this.path.select();
    let done = false;
    try {
      await navigator.clipboard.writeText(this.path.value);
      done = true;
    } catch {
      done = document.execCommand('copy');
    }
    setText(this.copied, done ? '已复制' : '请按 Ctrl+C 复制');
  }
}
