// The export options panel, used by 找片 and by exporting a selection from the import list:
// presets, unchanged copy or JPG, size mode and its numbers, an optional file-size limit, and
// the picks folder's name. The settings are kept in the page's preferences; every change is
// saved at once.

import { el, field, setText, showFieldMessage } from '../dom.js';
import {
  applyPreset,
  checkFolderName,
  describeSettings,
  exportOptions,
  presetOf,
  presets,
  preferenceValues,
  settingsFromPreferences,
} from './options.js';

let panelCount = 0;

export class ExportOptionsPanel {
  // preferences: the page's Preferences store. showFolderName: whether the picks folder name
  // belongs to this panel's export. title: the panel's heading, null for none.
  constructor(preferences, { showFolderName = true, title = '导出设置', onChange } = {}) {
    this.preferences = preferences;
    this.onChange = onChange;
    this.id = `export-${(panelCount += 1)}`;
    this.settings = settingsFromPreferences(preferences.values);
    this.build(showFolderName, title);
    this.fill();
    preferences.onChange((values) => {
      if (this.saving) return;
      this.settings = settingsFromPreferences(values);
      this.fill();
    });
  }

  radio(name, value, label, hint) {
    const input = el('input', { type: 'radio', name: `${this.id}-${name}`, value });
    input.addEventListener('change', () => this.readControls());
    return {
      input,
      label: el(
        'label',
        { className: 'choice' },
        input,
        el(
          'span',
          { className: 'choice-text' },
          el('span', { text: label }),
          hint ? el('small', { text: hint }) : null,
        ),
      ),
    };
  }

  number(placeholder) {
    const input = el('input', {
      type: 'number',
      min: '1',
      step: '1',
      inputMode: 'numeric',
      placeholder,
      className: 'input number',
    });
    input.addEventListener('input', () => this.readControls());
    return input;
  }

  build(showFolderName, title) {
    this.presetChoices = presets.map((preset) => {
      const button = el(
        'button',
        {
          type: 'button',
          className: 'preset',
          dataset: { preset: preset.id },
          'aria-pressed': 'false',
          on: { click: () => this.update(applyPreset(this.settings, preset.id)) },
        },
        el('span', { className: 'preset-name', text: preset.name }),
        el('span', { className: 'preset-hint', text: preset.hint }),
      );
      return { preset, button };
    });
    this.custom = el('span', { className: 'preset-custom', text: '自定义' });

    this.formatOriginal = this.radio('format', 'original', '原样复制', '文件不做任何改动');
    this.formatJpeg = this.radio('format', 'jpeg', '转为 JPG', '按尺寸和大小重新生成');
    this.files = {
      raw: this.radio('files', 'raw', '只要 RAW'),
      jpg: this.radio('files', 'jpg', '只要 JPG'),
      both: this.radio('files', 'both', 'RAW 和 JPG'),
    };
    this.sizeMode = el(
      'select',
      { className: 'input' },
      el('option', { value: 'original', text: '原尺寸' }),
      el('option', { value: 'longEdge', text: '限定长边' }),
      el('option', { value: 'shortEdge', text: '限定短边' }),
      el('option', { value: 'bounds', text: '限定宽和高' }),
    );
    this.sizeMode.addEventListener('change', () => this.readControls());
    this.edge = this.number('2048');
    this.width = this.number('宽');
    this.height = this.number('高');
    this.limitOn = el('input', { type: 'checkbox' });
    this.limitOn.addEventListener('change', () => {
      if (this.limitOn.checked && !(Number(this.limitKB.value) > 0)) this.limitKB.value = '500';
      this.readControls();
    });
    this.limitKB = this.number('500');

    this.edgeRow = el('span', { className: 'inline' }, this.edge, el('span', { text: '像素' }));
    this.boundsRow = el(
      'span',
      { className: 'inline' },
      this.width,
      el('span', { text: '×' }),
      this.height,
      el('span', { text: '像素' }),
    );
    this.sizeField = field('尺寸', this.sizeMode);
    this.sizeField.wrapper.append(this.edgeRow, this.boundsRow);
    this.limitField = field(
      '文件大小',
      el(
        'label',
        { className: 'inline check' },
        this.limitOn,
        el('span', { text: '每张不超过' }),
        this.limitKB,
        el('span', { text: 'KB' }),
      ),
    );
    this.folderName = el('input', { type: 'text', className: 'input', maxLength: 100, placeholder: '挑片' });
    this.folderName.addEventListener('input', () => this.readControls());
    this.folderField = field('导出到子文件夹', this.folderName, '放在所选位置下的这个文件夹里');

    this.summary = el('p', { className: 'export-summary', role: 'status' });
    this.problem = el('p', { className: 'field-message', role: 'alert' });

    this.jpegPart = el('div', { className: 'export-jpeg' }, this.sizeField.wrapper, this.limitField.wrapper);
    this.originalPart = el(
      'div',
      { className: 'export-original' },
      el(
        'div',
        { className: 'choice-row', role: 'radiogroup', 'aria-label': '导出哪些文件' },
        this.files.raw.label,
        this.files.jpg.label,
        this.files.both.label,
      ),
    );

    this.element = el(
      'section',
      { className: 'export-options', 'aria-label': '导出设置' },
      title ? el('h2', { text: title }) : null,
      el(
        'div',
        { className: 'presets', role: 'group', 'aria-label': '常用设置' },
        this.presetChoices.map((c) => c.button),
        this.custom,
      ),
      el(
        'div',
        { className: 'choice-row', role: 'radiogroup', 'aria-label': '格式' },
        this.formatOriginal.label,
        this.formatJpeg.label,
      ),
      this.originalPart,
      this.jpegPart,
      showFolderName ? this.folderField.wrapper : null,
      this.summary,
      this.problem,
    );
  }

  // Settings → controls.
  fill() {
    const s = this.settings;
    const preset = presetOf(s);
    for (const { preset: p, button } of this.presetChoices) {
      button.setAttribute('aria-pressed', String(p.id === preset));
      button.classList.toggle('selected', p.id === preset);
    }
    this.custom.hidden = preset !== null;
    this.formatOriginal.input.checked = s.format !== 'jpeg';
    this.formatJpeg.input.checked = s.format === 'jpeg';
    for (const [kind, choice] of Object.entries(this.files)) choice.input.checked = s.files === kind;
    this.sizeMode.value = s.sizeMode;
    if (document.activeElement !== this.edge) this.edge.value = String(s.edge);
    if (document.activeElement !== this.width) this.width.value = String(s.width);
    if (document.activeElement !== this.height) this.height.value = String(s.height);
    this.limitOn.checked = Number(s.limitKB) > 0;
    if (document.activeElement !== this.limitKB && Number(s.limitKB) > 0) this.limitKB.value = String(s.limitKB);
    if (document.activeElement !== this.folderName) this.folderName.value = s.folderName;
    this.showParts();
  }

  showParts() {
    const s = this.settings;
    this.originalPart.hidden = s.format === 'jpeg';
    this.jpegPart.hidden = s.format !== 'jpeg';
    this.edgeRow.hidden = !(s.sizeMode === 'longEdge' || s.sizeMode === 'shortEdge');
    this.boundsRow.hidden = s.sizeMode !== 'bounds';
    this.limitKB.disabled = !this.limitOn.checked;
    const checked = this.check();
    setText(this.summary, describeSettings(s));
    setText(this.problem, checked.error || '');
    showFieldMessage(this.sizeField, '');
  }

  // Controls → settings.
  readControls() {
    const next = {
      ...this.settings,
      format: this.formatJpeg.input.checked ? 'jpeg' : 'original',
      files: Object.entries(this.files).find(([, c]) => c.input.checked)?.[0] ?? this.settings.files,
      sizeMode: this.sizeMode.value,
      edge: this.edge.value === '' ? '' : Number(this.edge.value),
      width: this.width.value === '' ? '' : Number(this.width.value),
      height: this.height.value === '' ? '' : Number(this.height.value),
      limitKB: this.limitOn.checked ? (this.limitKB.value === '' ? '' : Number(this.limitKB.value)) : 0,
      folderName: this.folderName.value,
    };
    this.update(next, { fromControls: true });
  }

  update(settings, { fromControls = false } = {}) {
    this.settings = settings;
    if (fromControls) this.showParts();
    else this.fill();
    const preset = presetOf(settings);
    for (const { preset: p, button } of this.presetChoices) {
      button.setAttribute('aria-pressed', String(p.id === preset));
      button.classList.toggle('selected', p.id === preset);
    }
    this.custom.hidden = preset !== null;
    this.onChange?.(settings);
    if (!this.check().error) this.save();
  }

  save() {
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(async () => {
      this.saving = true;
      try {
        await this.preferences.set(preferenceValues(this.settings));
      } catch (error) {
        setText(this.problem, error.message);
      } finally {
        this.saving = false;
      }
    }, 300);
  }

  // { options, folderName } for "export", or { error }.
  check() {
    const built = exportOptions(this.settings);
    if (built.error) return built;
    const folder = checkFolderName(this.settings.folderName);
    if (folder.error) return folder;
    return { options: built.options, folderName: folder.name };
  }
}
