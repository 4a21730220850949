import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  applyPreset,
  checkFolderName,
  defaultSettings,
  describeSettings,
  exportOptions,
  filesToExport,
  preferenceValues,
  presetOf,
  presets,
  settingsFromPreferences,
} from './options.js';

// The ten keys "save-preferences" accepts; anything else makes it fail.
const preferenceKeys = [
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

test('every preset round-trips through the preference keys and is recognised', () => {
  for (const preset of presets) {
    const settings = applyPreset(defaultSettings, preset.id);
    const stored = { cardReminder: true, ...preferenceValues(settings) };
    assert.ok(
      Object.keys(stored).every((k) => preferenceKeys.includes(k)),
      preset.id,
    );
    const back = settingsFromPreferences(JSON.parse(JSON.stringify(stored)));
    assert.deepEqual(back, settings, preset.id);
    assert.equal(presetOf(back), preset.id, preset.id);
    assert.ok(exportOptions(back).options, preset.id);
  }
});

test('settings changed from a preset are custom', () => {
  const chat = applyPreset(defaultSettings, 'chat');
  assert.equal(presetOf({ ...chat, edge: 2000 }), null);
  assert.equal(presetOf({ ...chat, limitKB: 0 }), null);
  // The box does not matter to a long-edge preset.
  assert.equal(presetOf({ ...chat, width: 10 }), 'chat');
});

test('unusable stored values fall back to the defaults', () => {
  const s = settingsFromPreferences({
    format: 'tiff',
    mode: 3,
    'size-mode': 'huge',
    edge: -1,
    width: 1.5,
    height: '800',
    limit: 'x',
    folderName: '  ',
  });
  assert.deepEqual(s, { ...defaultSettings, height: 800 });
  assert.deepEqual(settingsFromPreferences(null), defaultSettings);
});

test('the export options sent for each size mode', () => {
  const jpeg = { ...defaultSettings, format: 'jpeg' };
  const cases = [
    [
      'unchanged copy',
      { ...defaultSettings, format: 'original', limitKB: 500 },
      { format: 'original', maxEdge: 0, quality: 0.9 },
    ],
    [
      'original size',
      { ...jpeg, sizeMode: 'original' },
      { format: 'jpeg', maxEdge: 0, quality: 0.9, colorMode: 'full', sizeMode: 'original' },
    ],
    [
      'long edge with a limit',
      { ...jpeg, sizeMode: 'longEdge', edge: 2048, limitKB: 500 },
      { format: 'jpeg', maxEdge: 2048, quality: 0.9, colorMode: 'full', sizeMode: 'longEdge', maxBytes: 500000 },
    ],
    [
      'short edge typed as text',
      { ...jpeg, sizeMode: 'shortEdge', edge: '1080' },
      { format: 'jpeg', maxEdge: 1080, quality: 0.9, colorMode: 'full', sizeMode: 'shortEdge' },
    ],
    [
      'bounds',
      { ...jpeg, sizeMode: 'bounds', width: 1000, height: 800 },
      {
        format: 'jpeg',
        maxEdge: 0,
        quality: 0.9,
        colorMode: 'full',
        sizeMode: 'bounds',
        maxWidth: 1000,
        maxHeight: 800,
      },
    ],
  ];
  for (const [name, settings, options] of cases) assert.deepEqual(exportOptions(settings), { options }, name);
});

test("bad numbers are refused with the engine's texts", () => {
  const jpeg = { ...defaultSettings, format: 'jpeg' };
  const cases = [
    [{ ...jpeg, sizeMode: 'longEdge', edge: 0 }, '长边请输入 1～30000 的整数像素'],
    [{ ...jpeg, sizeMode: 'longEdge', edge: 30001 }, '长边请输入 1～30000 的整数像素'],
    [{ ...jpeg, sizeMode: 'shortEdge', edge: 12.5 }, '短边请输入 1～30000 的整数像素'],
    [{ ...jpeg, sizeMode: 'bounds', width: 1000, height: '' }, '宽高请输入 1～30000 的整数像素'],
    [{ ...jpeg, sizeMode: 'longEdge', edge: 2048, limitKB: -5 }, /文件大小上限/],
    [{ ...jpeg, sizeMode: 'longEdge', edge: 2048, limitKB: 1000001 }, /文件大小上限/],
  ];
  for (const [settings, message] of cases)
    assert.match(exportOptions(settings).error, message instanceof RegExp ? message : new RegExp(`^${message}$`));
});

test('a JPG export takes one file per shot; an unchanged one the kinds chosen', () => {
  assert.equal(filesToExport({ ...defaultSettings, format: 'jpeg', files: 'both' }), 'one');
  assert.equal(filesToExport({ ...defaultSettings, format: 'original', files: 'raw' }), 'raw');
});

test("folder names follow the engine's rules", () => {
  assert.deepEqual(checkFolderName('  挑片 '), { name: '挑片' });
  assert.deepEqual(checkFolderName('字'.repeat(100)), { name: '字'.repeat(100) });
  for (const bad of ['', '  ', '.', '..', 'x.', 'a/b', 'a:b', 'a|b', '字'.repeat(101), 'a\u200bb'])
    assert.ok(checkFolderName(bad).error, JSON.stringify(bad));
});

test('summaries name format, size and limit', () => {
  assert.equal(describeSettings(applyPreset(defaultSettings, 'chat')), 'JPG · 长边 2048 像素 · 每张不超过 500 KB');
  assert.equal(describeSettings(applyPreset(defaultSettings, 'retouch')), '原样复制 · 只要 RAW');
});
