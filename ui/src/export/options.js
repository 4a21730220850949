// Export settings: the named presets, the settings kept in the page's preferences, and the
// `ExportOptions` record sent with "export". Pure: no DOM, no native calls.
//
// The settings live in the preference keys "format", "mode", "limit", "size-mode", "edge",
// "width", "height" and "folderName"; "mode" says which files an unchanged export takes
// ("raw", "jpg" or "both"). A preset is a set of these values, so the chosen preset is the one
// whose values the settings equal, and no key of its own is needed.

export const defaultFolderName = '挑片';
const maxPixels = 30000;
// The engine accepts at most 1,000,000,000 bytes; a limit is typed in KB of 1000 bytes, which
// keeps a file within the limit whichever KB the recipient counts in.
const maxLimitKB = 1000000;
export const bytesPerKB = 1000;
// The quality the size search starts from; the limit, when set, may take it lower.
export const jpegQuality = 0.9;

export const defaultSettings = Object.freeze({
  format: 'original',
  files: 'both',
  sizeMode: 'original',
  edge: 2048,
  width: 1920,
  height: 1080,
  limitKB: 0,
  folderName: defaultFolderName,
});

export const presets = Object.freeze([
  {
    id: 'chat',
    name: '发给客户（聊天软件）',
    hint: 'JPG，长边 2048 像素，每张不超过 500 KB',
    settings: { format: 'jpeg', sizeMode: 'longEdge', edge: 2048, limitKB: 500 },
  },
  {
    id: 'social',
    name: '朋友圈与社交平台',
    hint: 'JPG，长边 1080 像素，每张不超过 300 KB',
    settings: { format: 'jpeg', sizeMode: 'longEdge', edge: 1080, limitKB: 300 },
  },
  {
    id: 'print',
    name: '冲印',
    hint: 'JPG，原尺寸，不限大小',
    settings: { format: 'jpeg', sizeMode: 'original', limitKB: 0 },
  },
  {
    id: 'retouch',
    name: 'RAW 原片（修图）',
    hint: '只导出 RAW，原样复制',
    settings: { format: 'original', files: 'raw' },
  },
  {
    id: 'originals',
    name: '全部原片',
    hint: 'RAW 和 JPG 都原样复制',
    settings: { format: 'original', files: 'both' },
  },
]);

const sizeModes = ['original', 'longEdge', 'shortEdge', 'bounds'];
const fileKinds = ['raw', 'jpg', 'both'];

function wholeIn(value, low, high) {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return Number.isInteger(n) && n >= low && n <= high ? n : null;
}

// Settings from the stored preferences object; a missing or unusable value takes its default.
export function settingsFromPreferences(prefs) {
  const p = prefs && typeof prefs === 'object' ? prefs : {};
  const s = { ...defaultSettings };
  if (p.format === 'jpeg' || p.format === 'original') s.format = p.format;
  if (fileKinds.includes(p.mode)) s.files = p.mode;
  if (sizeModes.includes(p['size-mode'])) s.sizeMode = p['size-mode'];
  s.edge = wholeIn(p.edge, 1, maxPixels) ?? s.edge;
  s.width = wholeIn(p.width, 1, maxPixels) ?? s.width;
  s.height = wholeIn(p.height, 1, maxPixels) ?? s.height;
  s.limitKB = wholeIn(p.limit, 0, maxLimitKB) ?? s.limitKB;
  if (typeof p.folderName === 'string' && p.folderName.trim() !== '') s.folderName = p.folderName;
  return s;
}

// The preference values of the settings, the eight export keys. The page's preferences
// store keeps the other two keys when it saves these.
export function preferenceValues(settings) {
  return {
    format: settings.format,
    mode: settings.files,
    'size-mode': settings.sizeMode,
    edge: settings.edge,
    width: settings.width,
    height: settings.height,
    limit: settings.limitKB,
    folderName: settings.folderName,
  };
}

export function applyPreset(settings, id) {
  const preset = presets.find((p) => p.id === id);
  return preset ? { ...settings, ...preset.settings } : { ...settings };
}

// The id of the preset the settings equal, or null ("自定义"). Only the values that matter for
// the chosen format are compared.
export function presetOf(settings) {
  for (const preset of presets) {
    const wanted = preset.settings;
    if (wanted.format !== settings.format) continue;
    const keys =
      settings.format === 'original'
        ? ['files']
        : [
            'sizeMode',
            'limitKB',
            ...(wanted.sizeMode === 'bounds' ? ['width', 'height'] : []),
            ...(wanted.sizeMode === 'longEdge' || wanted.sizeMode === 'shortEdge' ? ['edge'] : []),
          ];
    if (keys.every((k) => Number(settings[k]) === Number(wanted[k]) || settings[k] === wanted[k])) return preset.id;
  }
  return null;
}

// Which files of a chosen shot are exported (matcher.photosToExport): one per shot for a JPG
// export, so a RAW and its JPG never make two IMG_1234.jpg.
export function filesToExport(settings) {
  return settings.format === 'jpeg' ? 'one' : settings.files;
}

// The "ExportOptions" record for the settings, or an error text for the first bad value (the
// engine's own texts where it has one).
export function exportOptions(settings) {
  if (settings.format !== 'jpeg') return { options: { format: 'original', maxEdge: 0, quality: jpegQuality } };
  const options = { format: 'jpeg', maxEdge: 0, quality: jpegQuality, colorMode: 'full', sizeMode: settings.sizeMode };
  if (settings.sizeMode === 'longEdge' || settings.sizeMode === 'shortEdge') {
    const edge = wholeIn(settings.edge, 1, maxPixels);
    if (edge === null)
      return {
        error: settings.sizeMode === 'longEdge' ? '长边请输入 1～30000 的整数像素' : '短边请输入 1～30000 的整数像素',
      };
    options.maxEdge = edge;
  } else if (settings.sizeMode === 'bounds') {
    const width = wholeIn(settings.width, 1, maxPixels);
    const height = wholeIn(settings.height, 1, maxPixels);
    if (width === null || height === null) return { error: '宽高请输入 1～30000 的整数像素' };
    options.maxWidth = width;
    options.maxHeight = height;
  } else if (settings.sizeMode !== 'original') {
    return { error: '无效的尺寸模式' };
  }
  const limit = settings.limitKB === '' || settings.limitKB == null ? 0 : wholeIn(settings.limitKB, 0, maxLimitKB);
  if (limit === null) return { error: `文件大小上限请输入 0～${maxLimitKB} 的整数 KB（0 为不限）` };
  if (limit > 0) options.maxBytes = limit * bytesPerKB;
  return { options };
}

// The export folder name as the engine will accept it, or an error text. Same rules as the
// engine: trimmed, 1 to 100 characters, not "." or "..", not ending in ".", none of
// / \ : * ? " < > | and no control or format character.
export function checkFolderName(name) {
  const n = String(name ?? '').trim();
  const bad =
    n === '' ||
    [...new Intl.Segmenter().segment(n)].length > 100 ||
    n === '.' ||
    n === '..' ||
    n.endsWith('.') ||
    /[/\\:*?"<>|]/.test(n) ||
    /[\p{Cc}\p{Cf}]/u.test(n);
  return bad ? { error: '请填写有效的导出文件夹名称' } : { name: n };
}

// A one-line summary, e.g. "JPG · 长边 2048 像素 · 每张不超过 500 KB".
export function describeSettings(settings) {
  if (settings.format !== 'jpeg') {
    const which = { raw: '只要 RAW', jpg: '只要 JPG', both: 'RAW 和 JPG' }[settings.files] ?? '';
    return `原样复制 · ${which}`;
  }
  const size = {
    original: '原尺寸',
    longEdge: `长边 ${settings.edge} 像素`,
    shortEdge: `短边 ${settings.edge} 像素`,
    bounds: `不超过 ${settings.width}×${settings.height} 像素`,
  }[settings.sizeMode];
  const limit = Number(settings.limitKB) > 0 ? `每张不超过 ${settings.limitKB} KB` : '不限大小';
  return `JPG · ${size} · ${limit}`;
}
