import test from 'node:test';
import assert from 'node:assert/strict';
import { visibleText } from './visible_text.js';

test('characters that reorder or hide text are shown as their code point', () => {
  const cases = [
    ['IMG_\u202eGPJ.8200.JPG', 'IMG_⟨U+202E⟩GPJ.8200.JPG'],
    ['\u2067x\u2069 \u200fa\u200eb', '⟨U+2067⟩x⟨U+2069⟩ ⟨U+200F⟩a⟨U+200E⟩b'],
    ['IMG\u200b_1234\ufeff.JPG', 'IMG⟨U+200B⟩_1234⟨U+FEFF⟩.JPG'],
    ['照片 עברית العربية IMG_0001.CR3', '照片 עברית العربية IMG_0001.CR3'],
    [42, '42'],
  ];
  for (const [text, shown] of cases) assert.equal(visibleText(text), shown);
});
