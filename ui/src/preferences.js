// The page's own settings, kept by the native side as one object of ten keys. The native
// side replaces the object whole, so every save sends all the keys the page knows. Settings
// the native side has no key for stay in the page's own memory.

import { remember, remembered } from './page_memory.js';

export const preferenceKeys = [
  'format',
  'mode',
  'limit',
  'size-mode',
  'edge',
  'width',
  'height',
  'folderName',
  'cardReminder',
  'cardAutoScan',
];
// requireTwoCopies: with a backup root set, 可以格式化 waits for both verified copies.
export const pageKeys = ['verifySource', 'decodeCheck', 'ejectCard', 'requireTwoCopies', 'importSidecars'];

export const preferenceDefaults = {
  cardReminder: true,
  cardAutoScan: true,
  verifySource: false,
  decodeCheck: true,
  ejectCard: false,
  requireTwoCopies: true,
  importSidecars: false,
};

export class Preferences {
  constructor(call) {
    this.call = call;
    this.values = {};
    this.listeners = new Set();
  }

  async load() {
    const stored = await this.call('preferences');
    this.values = {};
    for (const key of preferenceKeys) if (stored && key in stored) this.values[key] = stored[key];
    for (const key of pageKeys) {
      const value = remembered(key);
      if (value !== undefined) this.values[key] = value;
    }
    this.emit();
    return this.values;
  }

  get(key) {
    return key in this.values ? this.values[key] : preferenceDefaults[key];
  }

  // Saves the given keys with the others kept; a refusal leaves the old values in place.
  async set(changes) {
    const next = { ...this.values };
    for (const [key, value] of Object.entries(changes)) {
      if (!preferenceKeys.includes(key) && !pageKeys.includes(key)) throw new Error('无效设置字段');
      if (value === undefined) delete next[key];
      else next[key] = value;
    }
    const native = Object.fromEntries(Object.entries(next).filter(([key]) => preferenceKeys.includes(key)));
    if (Object.keys(changes).some((key) => preferenceKeys.includes(key)))
      await this.call('save-preferences', { values: native });
    for (const key of pageKeys) if (key in changes) remember(key, next[key]);
    this.values = next;
    this.emit();
  }

  onChange(handler) {
    this.listeners.add(handler);
    return () => this.listeners.delete(handler);
  }

  emit() {
    for (const handler of this.listeners) handler(this.values);
  }
}
