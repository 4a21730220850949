// Turns a client's number list, as it arrives from a chat or a text file, into photo numbers.
// Pure: no DOM, no native calls. Nothing in the text is dropped silently: what is not read as
// a number comes back in `unread`, and every duplicate, refused range and widened range comes
// back as a note.

import { photoNumberInName } from './photo_number.js';

// A range longer than this is refused: a chat range that long is nearly always a typo
// ("1234-12400"), and a list over 2000 numbers cannot be kept in the history anyway.
export const maxRangeLength = 1000;
// The history keeps lists of 1 to 2000 names.
export const maxSavedNumbers = 2000;
const maxDigits = 12;

// Words and marks that separate numbers in a chat. Longer words first, so "以及" is not
// read as "以" + "及".
const separatorPattern = /[\s,，、;；:：。!！?？()（）[\]【】「」『』"“”'‘’<>《》|/\\…·]+|以及|还有|和|及|与/u;
const rangeMarks = '-–—−~〜到至';
const rangeMarkClass = `[${rangeMarks}]`;

// Full-width ASCII forms (U+FF01–U+FF5E) and the ideographic space, mapped one by one. Wider
// normalisation (NFKC) is avoided: it turns circled digits such as "①" into digits.
export function toHalfWidth(text) {
  let out = '';
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code >= 0xff01 && code <= 0xff5e) out += String.fromCodePoint(code - 0xfee0);
    else if (code === 0x3000) out += ' ';
    else out += ch;
  }
  return out;
}

function stripZeros(digits) {
  const stripped = digits.replace(/^0+/, '');
  return stripped === '' ? '0' : stripped;
}

const plainNumber = /^第?#?(\d+)[张張号號]?$/u;
// A file name: letters, digits, "_" and "-", optionally with an extension. It must hold a
// letter or "_" (a bare run of digits is a plain number) and a digit.
const fileName = /^[A-Za-z0-9_][A-Za-z0-9_-]*(?:\.[A-Za-z0-9]{1,5})?$/;
const hasExtension = /\.[A-Za-z][A-Za-z0-9]{0,4}$/;

// One end of a range, or a lone item: { digits } or null.
function readItem(text) {
  const plain = plainNumber.exec(text);
  if (plain) return plain[1].length <= maxDigits ? { digits: plain[1], fromName: false } : null;
  // Without an extension a name needs a run of three digits: "12x4" is a typo, not a name.
  const named = hasExtension.test(text) || /\d{3}/.test(text);
  if (named && fileName.test(text) && /[A-Za-z_]/.test(text)) {
    const digits = photoNumberInName(text);
    if (digits !== null && digits.length <= maxDigits) return { digits, fromName: true };
  }
  return null;
}

// "1234-1240", "1234-40" (the end takes the start's leading digits), "1298-02" (and crosses
// the hundred), "第1234到1240张", "IMG_1234~IMG_1240". Returns null when the text is no range,
// else { start, end, startDigits, widened } or { refused: reason }.
function readRange(text) {
  const split = new RegExp(`^(.+?)\\s*${rangeMarkClass}\\s*(.+)$`, 'u').exec(text);
  if (!split) return null;
  // A 张 after the start and a 第 before the end belong to the ends: "第1234张到第1240张".
  const first = readItem(split[1]);
  const second = readItem(split[2]);
  if (!first || !second) return null;
  // "IMG_1234-2" is a copy's file name, not a range: a shortened end needs two digits.
  const short = second.digits.length < first.digits.length && !second.fromName;
  if (short && second.digits.length < 2) return null;

  const start = Number(first.digits);
  let end = Number(second.digits);
  let widened = false;
  if (short) {
    const k = second.digits.length;
    const step = 10 ** k;
    end = Math.floor(start / step) * step + Number(second.digits);
    if (end < start) {
      end += step;
      widened = true;
    }
  }
  if (end < start) return { refused: 'reversed', start, end };
  if (end - start + 1 > maxRangeLength) return { refused: 'huge', start, end };
  return { start, end, startDigits: first.digits, widened, short };
}

function pad(value, width) {
  return String(value).padStart(width, '0');
}

// Parses `text`. Returns
//   numbers: [{ key, text }] in order of first appearance; `key` is the number without leading
//            zeros (the matcher compares keys), `text` the form shown and saved;
//   duplicates: [{ key, text, count }] numbers given more than once (count = times given);
//   notes: [{ kind, source, message }] with kind "duplicate", "reversed", "huge", "widened"
//          or "tooMany";
//   unread: [text] pieces that are not numbers, in order, as written.
export function parseNumberList(text) {
  const numbers = [];
  const seen = new Map();
  const notes = [];
  const unread = [];

  const add = (digits) => {
    const key = stripZeros(digits);
    const entry = seen.get(key);
    if (entry) {
      entry.count += 1;
      return;
    }
    const number = { key, text: digits };
    seen.set(key, { number, count: 1 });
    numbers.push(number);
  };

  // Spaces around a range mark join its ends: "1234 - 1240", "1234 到 1240".
  const joined = toHalfWidth(String(text ?? '')).replace(
    new RegExp(`([0-9张張号號])\\s*(${rangeMarkClass})\\s*(?=[0-9第])`, 'gu'),
    '$1$2',
  );

  for (const piece of joined.split(new RegExp(separatorPattern.source, 'gu'))) {
    if (!piece) continue;
    // Pieces of punctuation alone ("…", "——", "-") separate like a space.
    if (/^[\p{P}\p{S}]+$/u.test(piece) && !/\d/.test(piece)) continue;

    // A whole file name with an extension is never a range: "IMG_1234-2.JPG" is a copy.
    const named = hasExtension.test(piece) ? readItem(piece) : null;
    if (named) {
      add(named.digits);
      continue;
    }
    const range = plainNumber.test(piece) ? null : readRange(piece);
    if (range && range.refused === 'reversed') {
      notes.push({
        kind: 'reversed',
        source: piece,
        message: `“${piece}”起止颠倒，没有读取，请改为 ${range.end}-${range.start}`,
      });
      continue;
    }
    if (range && range.refused === 'huge') {
      notes.push({
        kind: 'huge',
        source: piece,
        message: `“${piece}”包含 ${range.end - range.start + 1} 个编号，超过 ${maxRangeLength} 个，没有读取，请检查是否写错`,
      });
      continue;
    }
    if (range) {
      const width = range.startDigits.length;
      for (let value = range.start; value <= range.end; value += 1) add(pad(value, width));
      if (range.widened)
        notes.push({
          kind: 'widened',
          source: piece,
          message: `“${piece}”按 ${pad(range.start, width)} 到 ${pad(range.end, width)} 读取（跨过整百）`,
        });
      continue;
    }
    const item = readItem(piece);
    if (item) add(item.digits);
    else unread.push(piece);
  }

  const duplicates = [];
  for (const { number, count } of seen.values())
    if (count > 1) duplicates.push({ key: number.key, text: number.text, count });
  if (duplicates.length > 0)
    notes.push({
      kind: 'duplicate',
      source: duplicates.map((d) => d.text).join('、'),
      message: `重复的编号只保留一次：${duplicates.map((d) => `${d.text}（${d.count} 次）`).join('、')}`,
    });
  if (numbers.length > maxSavedNumbers)
    notes.push({
      kind: 'tooMany',
      source: '',
      message: `名单有 ${numbers.length} 个编号，超过 ${maxSavedNumbers} 个，不能保存到历史`,
    });
  return { numbers, duplicates, notes, unread };
}

// The names saved to the history for a parsed list (1 to 2000 texts), or null when the list
// cannot be saved.
export function namesForHistory(parsed) {
  if (parsed.numbers.length < 1 || parsed.numbers.length > maxSavedNumbers) return null;
  return parsed.numbers.map((number) => number.text);
}
