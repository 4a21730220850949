// 设置: the card switches, card auto-open, the completion sound, the import folders, the data
// folder, About and the diagnostic report. Every switch writes through at once; a refusal is
// shown beside it.

import { el, field, setText, showFieldMessage } from '../dom.js';
import { VerifyPanel } from '../verify/verify_view.js';
import { DataFolderView } from './data_folder_view.js';

function switchRow(id, text, hint) {
  const input = el('input', { type: 'checkbox', id });
  const status = el('div', { className: 'status-line', role: 'status' });
  const row = el(
    'label',
    { className: 'switch', htmlFor: id },
    input,
    el(
      'span',
      { className: 'switch-text' },
      el('span', { text }),
      hint ? el('span', { className: 'switch-hint', text: hint }) : null,
      status,
    ),
  );
  return { input, row, status };
}

function showStatus(node, text, kind = '') {
  setText(node, text);
  node.className = `status-line ${kind}`;
}

export class SettingsView {
  constructor(container, { call, preferences, onImportSettingsChanged, tracker, notice }) {
    this.call = call;
    this.preferences = preferences;
    this.onImportSettingsChanged = onImportSettingsChanged;

    this.reminder = switchRow('pref-card-reminder', '插卡时提醒', '插入存储卡后把 Tavrin 窗口带到前面，并列出这张卡');
    this.autoScan = switchRow('pref-card-auto-scan', '插卡后立即扫描', '新出现的存储卡马上开始扫描，省去一次点击');
    this.autoOpen = switchRow(
      'pref-card-open-app',
      '插卡时自动打开 Tavrin',
      '在后台登记一个小助手：插入存储卡时启动 Tavrin',
    );
    this.sound = switchRow('pref-sound', '完成时播放提示音', '导入完成时提示；有失败时用警告音');
    this.verifySource = switchRow(
      'pref-verify-source',
      '校验后再读一遍存储卡',
      '每张照片校验无误后，从存储卡重新读取并比对，能发现读卡器传输出错；导入会慢一些',
    );

    this.decodeCheck = switchRow(
      'pref-decode-check',
      '校验后检查照片能否完整解码',
      '在后台把每张复制好的照片解码一遍（JPEG 的全部图像数据、RAW 的传感器数据和内嵌预览），发现存储卡上已损坏的照片；有损坏时先不提示可以格式化',
    );
    this.importSidecars = switchRow(
      'pref-import-sidecars',
      '同时导入 XMP 附属文件',
      '把照片旁的 XMP 文件（星级、标签、调整）复制到照片副本旁边，同样校验；不导入时，卡上的 XMP 会让存储卡先不提示可以格式化',
    );
    this.ejectCard = switchRow(
      'pref-eject-card',
      '导入完成后弹出存储卡',
      '存储卡可以格式化时自动卸载并弹出，页面提示可以拔出',
    );

    const rootInput = el('input', { type: 'text', id: 'settings-import-root', autocomplete: 'off', spellcheck: false });
    this.root = field(
      '导入总文件夹',
      rootInput,
      '每次导入的本次文件夹都建在这里',
      el(
        'div',
        { className: 'field-row' },
        rootInput,
        el('button', {
          type: 'button',
          className: 'button small',
          text: '选择…',
          on: { click: () => this.chooseRoot() },
        }),
      ),
    );
    this.raw = field('RAW 文件夹名称', el('input', { type: 'text', id: 'settings-raw-name', autocomplete: 'off' }));
    this.jpg = field('JPG 文件夹名称', el('input', { type: 'text', id: 'settings-jpg-name', autocomplete: 'off' }));

    this.version = el('div', { className: 'about-line' });
    this.diagnosticsStatus = el('div', { className: 'status-line', role: 'status' });
    this.exportSection = el('section', { className: 'section', id: 'settings-export', hidden: true });
    this.verifySection = el('div');
    this.verify = new VerifyPanel(this.verifySection, { call, tracker, notice });
    this.dataFolder = new DataFolderView({ call });

    container.append(
      el(
        'div',
        { className: 'page' },
        el('div', { className: 'view-head' }, el('h1', { text: '设置' })),
        el(
          'section',
          { className: 'section' },
          el('h2', { text: '存储卡' }),
          this.reminder.row,
          this.autoScan.row,
          this.autoOpen.row,
        ),
        el(
          'section',
          { className: 'section' },
          el('h2', { text: '导入' }),
          this.root.wrapper,
          el('div', { className: 'grid-2' }, this.raw.wrapper, this.jpg.wrapper),
          this.verifySource.row,
          this.decodeCheck.row,
          this.importSidecars.row,
          this.ejectCard.row,
          this.sound.row,
        ),
        this.exportSection,
        this.verifySection,
        this.dataFolder.element,
        el(
          'section',
          { className: 'section' },
          el('h2', { text: '关于' }),
          el('p', { text: 'Tavrin：本地导片与双向找片。复制后 SHA-256 校验，不删除原片。' }),
          this.version,
          el(
            'div',
            { className: 'section-row', style: { marginTop: '10px' } },
            el('button', {
              type: 'button',
              className: 'button',
              id: 'export-diagnostics',
              text: '保存诊断报告…',
              on: { click: () => this.exportDiagnostics() },
            }),
            this.diagnosticsStatus,
          ),
        ),
      ),
    );

    this.reminder.input.addEventListener('change', () => this.savePreference('cardReminder', this.reminder));
    this.autoScan.input.addEventListener('change', () => this.savePreference('cardAutoScan', this.autoScan));
    this.verifySource.input.addEventListener('change', () => this.savePreference('verifySource', this.verifySource));
    this.decodeCheck.input.addEventListener('change', () => this.savePreference('decodeCheck', this.decodeCheck));
    this.ejectCard.input.addEventListener('change', () => this.savePreference('ejectCard', this.ejectCard));
    this.importSidecars.input.addEventListener('change', () =>
      this.savePreference('importSidecars', this.importSidecars),
    );
    this.autoOpen.input.addEventListener('change', () => this.saveAutoOpen());
    this.sound.input.addEventListener('change', () => this.saveSound());
    rootInput.addEventListener('change', () => this.saveRoot());
    this.raw.control.addEventListener('change', () => this.saveName('RAW', this.raw));
    this.jpg.control.addEventListener('change', () => this.saveName('JPG', this.jpg));
  }

  async shown() {
    this.reminder.input.checked = this.preferences.get('cardReminder') !== false;
    this.autoScan.input.checked = this.preferences.get('cardAutoScan') !== false;
    this.verifySource.input.checked = this.preferences.get('verifySource') === true;
    this.decodeCheck.input.checked = this.preferences.get('decodeCheck') !== false;
    this.ejectCard.input.checked = this.preferences.get('ejectCard') === true;
    this.importSidecars.input.checked = this.preferences.get('importSidecars') === true;
    const reads = [
      this.call('card-open-app').then((on) => {
        this.autoOpen.input.checked = on === true;
      }),
      this.call('sound-setting').then((on) => {
        this.sound.input.checked = on !== false;
      }),
      this.call('import-root').then((root) => {
        if (document.activeElement !== this.root.control) this.root.control.value = root || '';
      }),
      this.call('import-folder-names').then((names) => {
        this.raw.control.value = names?.RAW || 'RAW';
        this.jpg.control.value = names?.JPG || 'JPG';
      }),
      this.call('app-info').then((info) => setText(this.version, `版本 ${info.version || '未知'}`)),
      this.verify.refresh(),
      this.dataFolder.refresh(),
    ];
    await Promise.allSettled(reads);
  }

  async savePreference(key, parts) {
    const value = parts.input.checked;
    try {
      await this.preferences.set({ [key]: value });
      showStatus(parts.status, '');
    } catch (error) {
      parts.input.checked = !value;
      showStatus(parts.status, error.message, 'error');
    }
  }

  async saveAutoOpen() {
    const enabled = this.autoOpen.input.checked;
    this.autoOpen.input.disabled = true;
    showStatus(this.autoOpen.status, enabled ? '正在登记…' : '正在取消…');
    try {
      await this.call('set-card-open-app', { enabled });
      showStatus(this.autoOpen.status, enabled ? '已开启：插入存储卡时会打开 Tavrin' : '已关闭', 'ok');
    } catch (error) {
      showStatus(this.autoOpen.status, error.message, 'error');
    }
    this.autoOpen.input.checked = (await this.call('card-open-app').catch(() => !enabled)) === true;
    this.autoOpen.input.disabled = false;
  }

  async saveSound() {
    const enabled = this.sound.input.checked;
    try {
      this.sound.input.checked = (await this.call('set-sound-setting', { enabled })) !== false;
      showStatus(this.sound.status, '');
    } catch (error) {
      this.sound.input.checked = !enabled;
      showStatus(this.sound.status, error.message, 'error');
    }
  }

  async chooseRoot() {
    const chosen = await this.call('pick', { directories: true, multiple: false, title: '选择导入总文件夹' }).catch(
      () => [],
    );
    if (chosen.length) {
      this.root.control.value = chosen[0];
      this.saveRoot();
    }
  }

  async saveRoot() {
    try {
      await this.call('save-import-root', { path: this.root.control.value.trim() });
      showFieldMessage(this.root, '');
      this.onImportSettingsChanged?.();
    } catch (error) {
      showFieldMessage(this.root, error.message);
    }
  }

  async saveName(kind, parts) {
    try {
      await this.call('save-import-folder-name', { kind, name: parts.control.value });
      showFieldMessage(parts, '');
      this.onImportSettingsChanged?.();
    } catch (error) {
      showFieldMessage(parts, error.message);
    }
  }

  async exportDiagnostics() {
    showStatus(this.diagnosticsStatus, '');
    try {
      const saved = await this.call('export-diagnostics');
      showStatus(this.diagnosticsStatus, saved ? '诊断报告已保存' : '', saved ? 'ok' : '');
    } catch (error) {
      showStatus(this.diagnosticsStatus, error.message, 'error');
    }
  }
}
