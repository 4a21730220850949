// 帮助: the three support documents and the feedback form.

import { el, setText } from '../dom.js';

const documents = [
  { kind: 'guide', title: '使用说明' },
  { kind: 'data-safety', title: '数据安全' },
  { kind: 'privacy', title: '隐私' },
];

export class HelpView {
  constructor(container, { call }) {
    this.call = call;
    this.texts = new Map();
    this.tabs = new Map();
    const tabList = el('div', { className: 'tabs', role: 'tablist', 'aria-label': '说明文档' });
    for (const doc of documents) {
      const tab = el('button', {
        type: 'button',
        className: 'tab',
        role: 'tab',
        id: `help-tab-${doc.kind}`,
        text: doc.title,
        on: { click: () => this.open(doc.kind) },
      });
      tab.addEventListener('keydown', (event) => {
        if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
        const at = documents.findIndex((d) => d.kind === this.current);
        const next = documents[(at + (event.key === 'ArrowRight' ? 1 : documents.length - 1)) % documents.length];
        this.open(next.kind);
        this.tabs.get(next.kind).focus();
        event.preventDefault();
      });
      this.tabs.set(doc.kind, tab);
      tabList.append(tab);
    }
    this.document = el('div', { className: 'document', id: 'help-document', role: 'tabpanel', tabIndex: 0 });

    this.message = el('textarea', { id: 'feedback-message', rows: 4, placeholder: '遇到的问题或建议' });
    this.contact = el('input', {
      type: 'text',
      id: 'feedback-contact',
      placeholder: '联系方式（选填）',
      autocomplete: 'off',
    });
    this.feedbackStatus = el('div', { className: 'status-line', id: 'feedback-status', role: 'status' });
    this.diagnosticsStatus = el('div', { className: 'status-line', role: 'status' });
    const form = el(
      'form',
      {
        on: {
          submit: (event) => {
            event.preventDefault();
            this.send();
          },
        },
      },
      el('div', { className: 'field' }, el('label', { htmlFor: 'feedback-message', text: '反馈内容' }), this.message),
      el('div', { className: 'field' }, el('label', { htmlFor: 'feedback-contact', text: '联系方式' }), this.contact),
      el(
        'div',
        { className: 'section-row' },
        el('button', { type: 'submit', className: 'button', id: 'feedback-send', text: '发送反馈' }),
        this.feedbackStatus,
      ),
      el(
        'div',
        { className: 'section-row', style: { marginTop: '10px' } },
        el('button', {
          type: 'button',
          className: 'button quiet',
          text: '保存诊断报告…',
          on: { click: () => this.exportDiagnostics() },
        }),
        this.diagnosticsStatus,
      ),
    );

    container.append(
      el(
        'div',
        { className: 'page' },
        el('div', { className: 'view-head' }, el('h1', { text: '帮助' })),
        el('section', { className: 'section' }, tabList, this.document),
        el('section', { className: 'section' }, el('h2', { text: '反馈' }), form),
      ),
    );
  }

  shown() {
    if (!this.current) this.open('guide');
  }

  async open(kind) {
    this.current = kind;
    for (const [tabKind, tab] of this.tabs) {
      tab.setAttribute('aria-selected', String(tabKind === kind));
      tab.tabIndex = tabKind === kind ? 0 : -1;
    }
    this.document.setAttribute('aria-labelledby', `help-tab-${kind}`);
    if (!this.texts.has(kind)) {
      setText(this.document, '正在读取…');
      try {
        this.texts.set(kind, await this.call('support-content', { kind }));
      } catch (error) {
        if (this.current === kind) setText(this.document, error.message);
        return;
      }
    }
    if (this.current === kind) setText(this.document, this.texts.get(kind));
  }

  // The report a support person asks for: the last job and the system, saved where chosen.
  async exportDiagnostics() {
    setText(this.diagnosticsStatus, '');
    try {
      const saved = await this.call('export-diagnostics');
      setText(this.diagnosticsStatus, saved ? '诊断报告已保存' : '');
      this.diagnosticsStatus.className = 'status-line ok';
    } catch (error) {
      setText(this.diagnosticsStatus, error.message);
      this.diagnosticsStatus.className = 'status-line error';
    }
  }

  async send() {
    const message = this.message.value.trim();
    if (message === '') {
      setText(this.feedbackStatus, '请先写下反馈内容');
      this.feedbackStatus.className = 'status-line error';
      this.message.focus();
      return;
    }
    setText(this.feedbackStatus, '正在发送…');
    this.feedbackStatus.className = 'status-line';
    try {
      await this.call('submit-feedback', { values: { message, contact: this.contact.value.trim() } });
      setText(this.feedbackStatus, '反馈已发送，谢谢！');
      this.feedbackStatus.className = 'status-line ok';
      this.message.value = '';
    } catch (error) {
      // Today the answer is that the support service is not configured: said as it comes.
      setText(this.feedbackStatus, `未能发送：${error.message}`);
      this.feedbackStatus.className = 'status-line error';
    }
  }
}
