// The destination of the import: root, session folder, RAW and JPG folder names, the paths
// the photos will land in, and the start button. Refusals show next to their field.

import { el, clear, field, setText, setTitle, showFieldMessage } from '../dom.js';
import { formatBytes, formatCount } from '../format.js';
import { joinPath, lastComponent, parentOf, pathTail } from '../paths.js';
import { folderNameProblem } from './folder_name.js';
import { defaultSessionName, recentDestinations, sourceRootsOf } from './destination.js';
import { recentFolders } from '../page_memory.js';

export class DestinationView {
  constructor(container, { call, preferences, onStart, onChange }) {
    this.call = call;
    this.preferences = preferences;
    this.onStart = onStart;
    this.onChange = onChange;
    this.backupCheck = { key: '', problem: '' }; // the native check of the backup root, per inputs
    this.sessionTouched = false;
    this.refusals = {}; // field → a native refusal, kept until that field changes

    const rootInput = el('input', {
      type: 'text',
      id: 'import-root',
      placeholder: '/media/…/照片',
      autocomplete: 'off',
      spellcheck: false,
    });
    const choose = el('button', {
      type: 'button',
      className: 'button small',
      text: '选择…',
      id: 'choose-root',
      on: { click: () => this.chooseRoot() },
    });
    this.root = field('导入总文件夹', rootInput, null, el('div', { className: 'field-row' }, rootInput, choose));

    // The backup: a second root on another disk that takes a verified copy of every photo.
    const backupInput = el('input', {
      type: 'text',
      id: 'import-backup',
      placeholder: '不备份',
      autocomplete: 'off',
      spellcheck: false,
    });
    const chooseBackup = el('button', {
      type: 'button',
      className: 'button small',
      text: '选择…',
      id: 'choose-backup',
      on: { click: () => this.chooseBackup() },
    });
    this.clearBackupButton = el('button', {
      type: 'button',
      className: 'button small quiet',
      text: '不备份',
      id: 'clear-backup',
      hidden: true,
      on: { click: () => this.setBackup('') },
    });
    this.backup = field(
      '备份到（另一块硬盘，可选）',
      backupInput,
      '每张照片同时复制到这里，并从这块硬盘读回校验',
      el('div', { className: 'field-row' }, backupInput, chooseBackup, this.clearBackupButton),
    );
    const twoCopies = el('input', { type: 'checkbox', id: 'require-two-copies' });
    this.twoCopies = {
      input: twoCopies,
      row: el(
        'label',
        { className: 'switch two-copies', htmlFor: 'require-two-copies', hidden: true },
        twoCopies,
        el('span', { className: 'switch-text' }, el('span', { text: '需要两处校验副本才显示可以格式化' })),
      ),
    };
    twoCopies.addEventListener('change', () =>
      this.preferences?.set({ requireTwoCopies: twoCopies.checked }).catch(() => {}),
    );
    backupInput.addEventListener('change', () => this.setBackup(backupInput.value.trim()));
    backupInput.addEventListener('input', () => {
      delete this.refusals.backup;
      this.changed();
    });

    const sessionInput = el('input', {
      type: 'text',
      id: 'import-session',
      autocomplete: 'off',
      spellcheck: false,
      list: 'session-choices',
    });
    this.sessionChoices = el('datalist', { id: 'session-choices' });
    this.session = field('本次文件夹', sessionInput, '留空则直接放进总文件夹；同名文件夹已存在时补入其中');
    this.raw = field(
      'RAW 文件夹',
      el('input', { type: 'text', id: 'import-raw-name', autocomplete: 'off', spellcheck: false }),
    );
    this.jpg = field(
      'JPG 文件夹',
      el('input', { type: 'text', id: 'import-jpg-name', autocomplete: 'off', spellcheck: false }),
    );
    this.recent = el('div', { className: 'recent', hidden: true });
    this.preview = el('div', { className: 'preview', id: 'import-preview', 'aria-live': 'polite' });
    this.startButton = el('button', {
      type: 'submit',
      className: 'button primary',
      id: 'start-import',
      text: '开始导入',
    });
    this.startMessage = el('div', { className: 'start-message', id: 'start-message', role: 'alert' });
    // Why the button waits (a running job, a card that was pulled), and chosen photos the
    // list does not show, which are imported too.
    this.startBlocked = el('div', { className: 'start-blocked', id: 'start-blocked', role: 'status' });
    this.startScope = el('div', { className: 'start-scope', id: 'start-scope' });
    // Where the photos go, in one line beside the button: the form above may be scrolled away
    // in a small window.
    this.startTargetPath = el('div', { className: 'start-target-path' });
    this.startTarget = el(
      'div',
      { className: 'start-target', id: 'start-target' },
      el('span', { className: 'start-target-label', text: '保存到' }),
      this.startTargetPath,
    );
    this.startHint = el('div', { className: 'start-hint', id: 'start-hint' });
    this.form = el(
      'form',
      {
        on: {
          submit: (event) => {
            event.preventDefault();
            this.onStart();
          },
        },
      },
      this.root.wrapper,
      this.recent,
      this.backup.wrapper,
      this.twoCopies.row,
      this.session.wrapper,
      this.sessionChoices,
      el('div', { className: 'grid-2' }, this.raw.wrapper, this.jpg.wrapper),
      el('div', { className: 'preview-title', text: '照片将保存到' }),
      this.preview,
      (this.backupPreviewTitle = el('div', { className: 'preview-title', text: '备份到', hidden: true })),
      (this.backupPreview = el('div', {
        className: 'preview backup-preview',
        id: 'backup-preview',
        'aria-live': 'polite',
        hidden: true,
      })),
      this.startHint,
      el(
        'div',
        { className: 'start-area' },
        this.startTarget,
        this.startButton,
        this.startScope,
        this.startBlocked,
        this.startMessage,
      ),
    );
    container.append(el('h2', { text: '保存到' }), this.form);

    rootInput.addEventListener('change', () => this.saveRoot());
    rootInput.addEventListener('input', () => {
      delete this.refusals.root;
      this.changed();
    });
    sessionInput.addEventListener('input', () => {
      this.sessionTouched = true;
      delete this.refusals.session;
      this.changed();
    });
    for (const [parts, kind] of [
      [this.raw, 'RAW'],
      [this.jpg, 'JPG'],
    ]) {
      parts.control.addEventListener('input', () => {
        delete this.refusals[kind];
        this.changed();
      });
      parts.control.addEventListener('change', () => this.saveFolderName(parts, kind));
    }
  }

  async load() {
    const [root, names, recent, backup] = await Promise.all([
      this.call('import-root'),
      this.call('import-folder-names'),
      this.call('import-recent').catch(() => ({})),
      this.call('backup-root').catch(() => ''),
    ]);
    this.root.control.value = root || '';
    this.backup.control.value = backup || '';
    this.raw.control.value = names?.RAW || 'RAW';
    this.jpg.control.value = names?.JPG || 'JPG';
    this.recentSignature = null;
    this.showRecent(recent || {});
    this.refreshSessions();
    this.changed();
  }

  values() {
    const root = this.root.control.value.trim();
    const backup = this.backup.control.value.trim();
    return {
      root,
      session: this.session.control.value.trim(),
      folderNames: { RAW: this.raw.control.value, JPG: this.jpg.control.value },
      backup,
      backupProblem: this.backupCheck.key === this.backupKey(backup, root) ? this.backupCheck.problem : '',
    };
  }

  // Whether a card's verdict asks for the backup: a backup root is set, and whether both
  // copies are required.
  backupRule() {
    const set = this.backup.control.value.trim() !== '';
    return { set, required: set && this.preferences?.get('requireTwoCopies') !== false };
  }

  backupKey(backup, root) {
    return JSON.stringify([backup, root, this.backupSources || []]);
  }

  // Asks the native side, which knows the disks, whether the backup root is a second disk for
  // this root and these sources; the plan shows its answer once it comes.
  async checkBackup() {
    const { backup, root } = { backup: this.backup.control.value.trim(), root: this.root.control.value.trim() };
    const key = this.backupKey(backup, root);
    if (!backup.startsWith('/') || !root.startsWith('/') || this.backupCheck.key === key || this.checkingBackup === key)
      return;
    this.checkingBackup = key;
    let problem = '';
    try {
      await this.call('check-backup-root', { path: backup, destination: root, sources: this.backupSources || [] });
    } catch (error) {
      problem = error.message;
    }
    if (this.checkingBackup === key) this.checkingBackup = '';
    this.backupCheck = { key, problem };
    this.changed();
  }

  async chooseBackup() {
    try {
      const chosen = await this.call('pick', {
        directories: true,
        multiple: false,
        title: '选择备份文件夹（另一块硬盘）',
      });
      if (chosen.length) await this.setBackup(chosen[0]);
    } catch (error) {
      this.refusals.backup = error.message;
      this.changed();
    }
  }

  // Keeps the backup root like the import root; the empty text makes imports single again.
  async setBackup(path) {
    this.backup.control.value = path;
    delete this.refusals.backup;
    this.changed();
    try {
      await this.call('save-backup-root', { path });
    } catch (error) {
      this.refusals.backup = error.message;
    }
    this.changed();
  }

  // The chosen photos changed: the default session name follows their capture date until
  // the user types, and their sources' recent destinations come first.
  photosChosen(photos) {
    this.backupSources = sourceRootsOf(photos);
    this.showRecent(undefined, this.backupSources);
    if (this.sessionTouched) return;
    this.session.control.value = photos.length ? defaultSessionName(photos) : '';
  }

  changed() {
    this.onChange?.();
  }

  async chooseRoot() {
    try {
      const chosen = await this.call('pick', { directories: true, multiple: false, title: '选择导入总文件夹' });
      if (chosen.length) {
        this.root.control.value = chosen[0];
        await this.saveRoot();
      }
    } catch (error) {
      this.refusals.root = error.message;
      this.changed();
    }
  }

  async saveRoot() {
    const path = this.root.control.value.trim();
    this.changed();
    if (path === '') return;
    try {
      await this.call('save-import-root', { path });
      delete this.refusals.root;
      this.refreshSessions();
    } catch (error) {
      this.refusals.root = error.message;
    }
    this.changed();
  }

  async saveFolderName(parts, kind) {
    const name = parts.control.value;
    const problem = folderNameProblem(name);
    if (problem) return; // shown by the plan
    try {
      await this.call('save-import-folder-name', { kind, name });
      delete this.refusals[kind];
    } catch (error) {
      this.refusals[kind] = error.message;
    }
    this.changed();
  }

  // The session folders already under the root, newest names first, offered as choices.
  async refreshSessions() {
    clear(this.sessionChoices);
    const root = this.root.control.value.trim();
    if (!root.startsWith('/')) return;
    try {
      const names = await this.call('folder-entries', { path: root });
      const folders = names
        .filter((name) => !name.startsWith('.'))
        .sort()
        .reverse()
        .slice(0, 30);
      for (const name of folders) this.sessionChoices.append(el('option', { value: name }));
      this.existingSessions = new Set(names);
      this.changed();
    } catch {
      this.existingSessions = new Set();
    }
  }

  // The recent destinations again: "start" has just stored this import's folders.
  async refreshRecent() {
    this.showRecent(await this.call('import-recent').catch(() => ({})));
  }

  // Recent destination folders offered as one-click root + session, those of the chosen
  // photos' sources first. Redrawn only when the choices change, so focus stays put.
  // The native side's recent destinations, with the page's own (its imports) over them.
  showRecent(recent = this.recentStored, sources = this.recentSources || []) {
    this.recentStored = { ...(recent || {}), ...recentFolders() };
    this.recentSources = sources;
    const choices = recentDestinations(this.recentStored, { root: this.values().root, sources });
    const signature = JSON.stringify(choices);
    if (signature === this.recentSignature) return;
    this.recentSignature = signature;
    clear(this.recent);
    if (choices.length) this.recent.append(el('span', { className: 'recent-label', text: '最近' }));
    for (const choice of choices) {
      this.recent.append(
        el('button', {
          type: 'button',
          className: 'button quiet recent-choice',
          text: choice.session || lastComponent(choice.root),
          title: choice.folder,
          on: { click: () => this.useRecent(choice) },
        }),
      );
    }
    this.recent.hidden = choices.length === 0;
  }

  useRecent({ root, session }) {
    this.root.control.value = root;
    this.session.control.value = session;
    this.sessionTouched = true;
    delete this.refusals.root;
    delete this.refusals.session;
    this.saveRoot();
  }

  // Shows the plan: the folders with counts, or the problems by field. `hidden`: chosen photos
  // the list does not show; `blocked`: why a start would be refused now, if it would.
  showPlan(plan, selectedCount, { hidden = 0, blocked = '' } = {}) {
    const problems = new Map(plan.problems.map((problem) => [problem.field, problem.message]));
    this.checkBackup();
    const backupSet = this.values().backup !== '';
    this.clearBackupButton.hidden = !backupSet;
    this.twoCopies.row.hidden = !backupSet;
    this.twoCopies.input.checked = this.preferences?.get('requireTwoCopies') !== false;
    clear(this.backupPreview);
    this.backupPreview.hidden = this.backupPreviewTitle.hidden = !(plan.request && plan.backupFolders?.length);
    for (const folder of plan.backupFolders || [])
      this.backupPreview.append(
        el(
          'div',
          { className: 'preview-item' },
          el('span', { className: 'preview-path', text: folder.path }),
          el('span', { className: 'preview-count num', text: `${folder.kind} · ${formatCount(folder.count)} 张` }),
        ),
      );
    for (const [name, parts] of [
      ['root', this.root],
      ['session', this.session],
      ['RAW', this.raw],
      ['JPG', this.jpg],
      ['backup', this.backup],
    ]) {
      // Empty root is shown as a prompt in the preview, not as an error under the field.
      const message = name === 'root' && this.root.control.value.trim() === '' ? '' : problems.get(name);
      showFieldMessage(parts, this.refusals[name] || message || '');
    }
    clear(this.preview);
    if (plan.request) {
      for (const folder of plan.folders) {
        this.preview.append(
          el(
            'div',
            { className: 'preview-item' },
            el('span', { className: 'preview-path', text: folder.path }),
            el('span', {
              className: 'preview-count num',
              text: `${folder.kind} · ${formatCount(folder.count)} 张 · ${formatBytes(folder.bytes)}`,
            }),
          ),
        );
      }
      if (plan.nested)
        this.preview.append(
          el('div', {
            className: 'preview-note',
            text: `其中 ${formatCount(plan.nested)} 张与其他照片同名，放入以存储卡和卡内文件夹命名的子文件夹`,
          }),
        );
      const session = this.values().session;
      if (session && this.existingSessions?.has(session))
        this.preview.append(
          el('div', {
            className: 'preview-note',
            text: '本次文件夹已存在：照片补入其中，已导入过的照片会被识别并跳过',
          }),
        );
    } else {
      const root = this.values().root;
      const text =
        root === ''
          ? '请先选择导入总文件夹'
          : selectedCount === 0
            ? '请先在照片列表中选择要导入的照片'
            : '请先修正上面标出的问题';
      this.preview.append(el('span', { className: 'preview-note', text }));
      if (root.startsWith('/') && selectedCount === 0) {
        const v = this.values();
        this.preview.append(
          el('span', { className: 'preview-path', text: joinPath(v.root, v.session, v.folderNames.RAW) }),
        );
      }
    }
    setText(
      this.startHint,
      `按 Enter 开始。复制后逐张用 SHA-256 校验${plan.request?.verifySource ? '，再从存储卡读一遍核对' : ''}，不会改动或删除存储卡上的任何文件。`,
    );
    this.startButton.disabled = !plan.request || Boolean(blocked);
    setText(this.startButton, selectedCount ? `开始导入 ${formatCount(selectedCount)} 张` : '开始导入');
    setText(this.startScope, hidden ? `其中 ${formatCount(hidden)} 张在照片列表中未显示` : '');
    const target = plan.request ? parentOf(plan.folders[0]?.path ?? plan.request.destination) : '';
    setText(this.startTargetPath, target ? pathTail(target, 3) : '');
    setTitle(this.startTargetPath, target);
    this.startTarget.hidden = !target;
    setText(this.startBlocked, plan.request ? blocked : '');
  }

  showRefusal(fieldName, message) {
    const parts = { root: this.root, session: this.session, RAW: this.raw, JPG: this.jpg, backup: this.backup }[
      fieldName
    ];
    if (parts) {
      this.refusals[fieldName] = message;
      showFieldMessage(parts, message);
      parts.control.focus();
      setText(this.startMessage, '');
    } else {
      setText(this.startMessage, message);
    }
  }

  clearRefusal() {
    setText(this.startMessage, '');
  }
}
