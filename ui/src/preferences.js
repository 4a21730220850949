// The page's own settings, kept by the native side as one object of known keys. The native
// side replaces the object whole, so every save sends all the keys the page knows.

export const preferenceKeys = ['format', 'mode', 'limit', 'size-mode', 'edge', 'width', 'height', 'folderName', 'cardReminder', 'cardAutoScan', 'verifySource'];

export const preferenceDefaults = {
  cardReminder: true,
  cardAutoScan: true,
  verifySource: false,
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
      if (!preferenceKeys.includes(key)) throw new Error('无效设置字段');
      if (value === undefined) delete next[key];
      else next[key] = value;
    }
    await this.call('save-preferences', { values: next });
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
