// What the page remembers for itself in the web view's local storage: settings and history
// that belong to the page alone, which the native side has no key for. A web view that refuses
// storage keeps them for this run only.

const prefix = 'tavrin.';
const fallback = new Map();

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function remembered(name, defaultValue) {
  let text = fallback.get(name);
  try {
    const stored = storage()?.getItem(prefix + name);
    if (stored != null) text = stored;
  } catch {
    // the run's own copy stands
  }
  if (text == null) return defaultValue;
  try {
    return JSON.parse(text);
  } catch {
    return defaultValue;
  }
}

export function remember(name, value) {
  const text = JSON.stringify(value);
  fallback.set(name, text);
  try {
    storage()?.setItem(prefix + name, text);
  } catch {
    // full or refused: the run's own copy stands
  }
}

// The page's recent destinations (source key → the kind folder its photos went to), merged
// like the native side's: a later import's folder replaces the earlier one for the same key.
export function rememberRecentFolders(folders) {
  remember('recentFolders', { ...remembered('recentFolders', {}), ...folders });
}

export function recentFolders() {
  const folders = remembered('recentFolders', {});
  return folders && typeof folders === 'object' && !Array.isArray(folders) ? folders : {};
}
