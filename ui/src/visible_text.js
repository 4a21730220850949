// Text from files and people as it is stored. Characters that reorder or hide what follows
// them (direction embeddings, overrides and isolates, direction marks, zero-width characters)
// are shown as their code point, so "IMG_\u202eGPJ.8200.JPG" reads as it is stored and not
// as photo 0028. The page's own texts hold none of them. Pure.

const hidden = /[\u061c\u180e\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/u;
const hiddenAll = new RegExp(hidden.source, 'gu');

export function visibleText(text) {
  const value = String(text);
  if (!hidden.test(value)) return value;
  return value.replace(hiddenAll, (ch) => `⟨U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}⟩`);
}
