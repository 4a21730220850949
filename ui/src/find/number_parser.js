// Turns a client's number list, as it arrives from a chat or a text file, into photo numbers.
// Pure: no DOM, no native calls. What may have been meant as a number or a file name and is
// not read comes back in `unread`; every duplicate, refused range, widened range, list marker
// passed over and stated count that disagrees comes back as a note. The words around the
// numbers (greetings, thanks, "这几张") are chat, not picks, and are passed over.

import { photoNumberInName } from './photo_number.js';

// A range longer than this is refused: a chat range that long is nearly always a typo
// ("1234-12400"), and a list over 2000 numbers cannot be kept in the history anyway.
export const maxRangeLength = 1000;
// The history keeps lists of 1 to 2000 names.
export const maxSavedNumbers = 2000;
const maxDigits = 12;

// Full-width ASCII forms (U+FF01–U+FF5E) and the ideographic space, mapped one by one. Wider
// normalisation (NFKC) is avoided: it would turn circled numbers into digits, and a circled
// number in a chat is a list marker, not a photo number.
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

// Characters with no look of their own that chats and copies slip into text (zero-width
// joiners, the byte-order mark, soft hyphens, direction marks and embeddings) are dropped:
// the client saw the text without them. A zero-width space separates like a space, except
// inside what reads as one number ("12\u200b34"). Spaces of other widths read as a space.
const invisible = /[\u00ad\u061c\u180e\u200c-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u206f\ufe0e\ufe0f\ufeff]/gu;
const zeroWidthSpace = /(\d*)\u200b+(\d*)/gu;
const otherSpaces = /[\u00a0\u1680\u2000-\u200a\u202f\u205f]/gu;
// A number written in keycap digits ("1️⃣2️⃣3️⃣4️⃣") is the number; one keycap alone marks an item.
const keycapDigits = /(?:[0-9]\ufe0f?\u20e3){2,}/gu;
// Numbers in circles, brackets or keycaps ("①", "⑴", "⒈", "❶", "㉑", "1️⃣"): list markers.
const enclosedNumber =
  /[\u2460-\u24ff\u2776-\u2793\u3220-\u3229\u3251-\u325f\u3280-\u3289\u32b1-\u32bf]|\u{1f51f}|[0-9#*]\ufe0f?\u20e3/gu;

// Words and marks that separate numbers in a chat. Longer words first, so "以及" is not
// read as "以" + "及". Emoji separate too.
const separatorPattern =
  /[\s,，、;；:：。!！?？()[\]【】「」『』"“”'‘’<>《》|/\\…·•・‧+&=]+|\p{Extended_Pictographic}+|以及|还有|或者|另外|和|及|与|跟|或/u;
// Hyphens and dashes of every width, tildes and the range words.
const rangeMarks = '-‐‑‒–—―−﹘﹣~〜到至';
const rangeMarkClass = `[${rangeMarks}]`;
const rangeSplit = new RegExp(`^(.+?)\\s*${rangeMarkClass}+\\s*(.+)$`, 'u');
const separator = new RegExp(separatorPattern.source, 'gu');

function stripZeros(digits) {
  const stripped = digits.replace(/^0+/, '');
  return stripped === '' ? '0' : stripped;
}

const plainNumber = /^第?#?(\d+)[张張号號]?$/u;
// A file name: letters, digits, "_" and "-", optionally with an extension. It must hold a
// letter or "_" (a bare run of digits is a plain number) and a digit.
const fileName = /^[A-Za-z0-9_][A-Za-z0-9_-]*(?:\.[A-Za-z0-9]{1,5})?$/;
const hasExtension = /\.[A-Za-z][A-Za-z0-9]{0,4}$/;
// The start of what a photo number is written as: a run of three digits or more, or a name.
const photoStart = '(?:第\\s*)?(?:#|No\\.?\\s*)?\\d{3,}|[A-Za-z_]+[A-Za-z0-9_]*\\d';

// "1. 1234", "2) IMG_1240", "3、第1250张", "(4) 1260", "一、1270": a marker at the start of a
// line, before a photo number. "1、2、3" is a list of numbers, not a marker and its list.
const lineMarker = new RegExp(
  `^(\\s*(?:[-*>]\\s*)?)(\\(\\s*\\d{1,2}\\s*\\)|\\[\\s*\\d{1,2}\\s*\\]|【\\s*\\d{1,2}\\s*】|\\d{1,2}\\s*[.)\\]】、:：]|[一二三四五六七八九十]{1,3}\\s*[、.:：]|第\\s*(?:\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*[张張个項项]?\\s*[:：、.]|#\\d{1,2}[.:)]?\\s)\\s*(?=${photoStart})`,
  'u',
);
const spacedMarker = new RegExp(`^\\s*(\\d{1,2})\\s+(?=${photoStart})`, 'u');
// A bullet at the start of a line: "- 1234", "• 1240", "> 1250".
const bullet = /^\s*[-–—*•·・>]+\s*(?=\S)/u;
// The same within a line, where only "1." "1)" and bracketed numbers mark items.
const inlineMarker = new RegExp(
  `(^|[\\s,，;；、])(\\(\\s*\\d{1,2}\\s*\\)|\\[\\s*\\d{1,2}\\s*\\]|【\\s*\\d{1,2}\\s*】|\\d{1,2}[.)])\\s*(?=${photoStart})`,
  'gu',
);

// "第1张1234", "第二张 IMG_1240": an item counted in words right before a photo number.
const countingMarker = new RegExp(
  `(第\\s*(?:\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*[张張个個项項])\\s*(?=${photoStart})`,
  'gu',
);

// A copy's mark in a file name: "IMG_1234(2).JPG", "IMG_1234 (1).jpg", "IMG_1234 - 副本.JPG",
// "IMG_1234 copy 2.jpg", "IMG_1234 2.JPG". The name keeps its number; the mark is no second photo.
const copyMark =
  /(^|[^A-Za-z0-9_-])([A-Za-z0-9_][A-Za-z0-9_-]*)(\s\d{1,2}(?=\.[A-Za-z][A-Za-z0-9]{0,4})|\s?\(\d{1,3}\)|\s?(?:-\s?)?副本(?:\s?\(\d{1,3}\))?|\s?(?:-\s?)?[Cc]opy(?:\s?\d{1,3})?)(?=\.[A-Za-z][A-Za-z0-9]{0,4}|\s|[,，;；、。]|$)/gu;

// How many photos a client says the list holds: "共3张", "一共 12 张", "合计：5", "3张照片",
// "选了4张", "5 photos". Read for a check, never as photo numbers. Each pattern's first group
// is what comes before the phrase and stays; its second is the count.
const countPhrases = [
  /()(?:一共|总共|共计|合计|总计|总数|共有|共)\s*[:：]?\s*(\d{1,5})\s*(?:张|張|个|個|幅)?/gu,
  /(^|[^第0-9])(\d{1,5})\s*(?:张|張|幅)\s*(?:照片|相片|图片|图|片)/gu,
  /(选了|选|要了|要|挑了|挑|这|这些|以下|下面|如下|一下)\s*(\d{1,3})\s*(?:张|張)/gu,
  /(^|[^第0-9到至~〜—–−-])(\d{1,2})\s*(?:张|張)(?![0-9])/gu,
  /(^|[^A-Za-z0-9_])(\d{1,5})\s*(?:photos?|pics?|pictures|images|shots)(?![A-Za-z])/giu,
  /(^|[^A-Za-z0-9_])total\s*[:：]?\s*(\d{1,5})(?![0-9])/giu,
];

// Dates, times and quantities of other things: "5月1日", "2024-05-01", "10:30", "3点半",
// "2位", "500KB". Passed over like the words around them; the first group stays.
const otherNumbers = [
  /()(?:(?:19|20)\d{2}\s*[年./-]\s*)?\d{1,2}\s*月\s*\d{1,2}\s*[日号號]?/gu,
  /(^|[^0-9])(?:19|20)\d{2}[./-]\d{1,2}[./-]\d{1,2}(?![0-9])/gu,
  /()(?:19|20)\d{2}\s*年/gu,
  /(^|[^0-9])\d{1,2}\s*[:：]\s*\d{2}(?:\s*[:：]\s*\d{2})?(?![0-9])/gu,
  /(^|[^0-9])\d{1,2}\s*点(?:\s*半|\s*\d{1,2}\s*分?)?/gu,
  /(^|[^0-9])\d+\s*(?:个人|位|人|次|天|岁|元|块|分钟|小时|秒钟?|页|套|寸|遍)/gu,
  /(^|[^A-Za-z0-9_])\d+\s*(?:kb|mb|gb|px|像素)(?![A-Za-z])/giu,
  /(^|[^0-9])1[3-9]\d{9}(?![0-9])/gu,
  /(各|每张|洗|冲印|冲洗|加洗|印|放大)\s*\d{1,3}\s*(?:张|張|份|寸)?/gu,
  /(^|[^0-9])\d{1,3}\s*份/gu,
  /(^|[^A-Za-z0-9_])[x×]\s*\d{1,2}(?![0-9A-Za-z])/giu,
  /([0-9])(?:\s*[×*]|\s+x)\s*\d{1,2}(?![0-9A-Za-z])/giu,
];
// Print sizes ("8x10", "4×6"), the short side first: "12x4" is a typo, not a size.
const printSize = /(^|[^A-Za-z0-9_])(\d{1,2})\s*[x×]\s*(\d{1,2})(?![0-9A-Za-z])/giu;

// What may have been meant as a number or a name, and so is worth listing back when it
// cannot be read: anything with a digit, a file name's shape, Chinese numerals.
const photoExtension =
  /\.(?:jpe?g|cr[23w]|nef|nrw|arw|sr[2f]|raf|rw[2l]|orf|pef|dng|raw|3fr|fff|iiq|mos|mrw|erf|x3f|srw|mef|kdc|dcr|hei[cf]|hif|tiff?|png)$/i;
function mayBeMeant(piece) {
  return (
    /\d/.test(piece) ||
    /[A-Za-z]_|_[A-Za-z0-9]/.test(piece) ||
    photoExtension.test(piece) ||
    /^第[零〇一二三四五六七八九十百千万两]+[张張号號]?$|^[零〇一二三四五六七八九十百千万]{3,}$/u.test(piece)
  );
}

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
  const split = rangeSplit.exec(text);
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

// The text with its list markers and the numbers that are no picks taken out, one line at a
// time; what was taken out is kept for the notes.
function prepare(text, found) {
  const lines = toHalfWidth(String(text ?? '')).split(/\r\n|[\r\n\u0085\u2028\u2029]/u);
  // Lines numbered 1, 2, 3… with a space alone ("1 1234"): the numbers are markers only when
  // they count the lines in order, else "1 1234" is two numbers.
  const counted = lines.map((line) => spacedMarker.exec(line)?.[1]).filter(Boolean);
  const numbered = counted.length >= 2 && counted.every((n, i) => Number(n) === i + 1);
  const kept = lines.map((line) => {
    if (numbered)
      line = line.replace(spacedMarker, (all, marker) => {
        found.listMarkers.push(marker);
        return ' ';
      });
    let rest = line
      .replace(keycapDigits, (run) => run.replace(/[^0-9]/gu, ''))
      .replace(enclosedNumber, ' ')
      .replace(invisible, '')
      .replace(zeroWidthSpace, (all, left, right) =>
        left && right && (left.length <= 2 || right.length <= 2) ? left + right : `${left} ${right}`,
      )
      .replace(otherSpaces, ' ')
      .replace(bullet, ' ');
    rest = rest.replace(lineMarker, (all, lead, marker) => {
      found.listMarkers.push(marker.replace(/\s+/g, ''));
      return `${lead} `;
    });
    rest = rest.replace(countingMarker, (all, marker) => {
      found.listMarkers.push(marker.replace(/\s+/g, ''));
      return ' ';
    });
    rest = rest.replace(inlineMarker, (all, lead, marker) => {
      found.listMarkers.push(marker.replace(/\s+/g, ''));
      return `${lead} `;
    });
    // A number with a copy's (or a print count's) "(2)" after it ("1234(2)", "1234 (2)") is
    // that number: "(2)" is no photo.
    rest = rest.replace(/(\d{3,})\s?\(\d{1,2}\)(?=[\s,，;；、。.]|$)/gu, '$1');
    rest = rest.replace(copyMark, (all, lead, name, mark, at, whole) =>
      /\d/.test(name) && (/[A-Za-z_]/.test(name) || /^\.[A-Za-z]/u.test(whole.slice(at + all.length)))
        ? lead + name
        : all,
    );
    for (const other of otherNumbers) rest = rest.replace(other, (all, lead) => `${lead} `);
    rest = rest.replace(printSize, (all, lead, short, long) => (Number(short) <= Number(long) ? `${lead} ` : all));
    for (const phrase of countPhrases)
      rest = rest.replace(phrase, (all, lead, count) => {
        found.counts.push(Number(count));
        return `${lead} `;
      });
    return rest;
  });
  // Spaces around a range mark join its ends: "1234 - 1240", "1234 到 1240".
  return kept
    .join('\n')
    .replace(new RegExp(`([0-9张張号號])[ \\t]*(${rangeMarkClass}+)[ \\t]*(?=[0-9第])`, 'gu'), '$1$2')
    .replace(/([0-9])[ \t]+(?:to|thru|through)[ \t]+(?=[0-9]|[A-Za-z_]+[0-9])/giu, '$1-');
}

// Parses `text`. Returns
//   numbers: [{ key, text }] in order of first appearance; `key` is the number without leading
//            zeros (the matcher compares keys), `text` the form shown and saved;
//   duplicates: [{ key, text, count }] numbers given more than once (count = times given);
//   notes: [{ kind, source, message }] with kind "duplicate", "reversed", "huge", "widened",
//          "tooMany", "markers" (list markers passed over) or "count" (a stated count that
//          differs from the numbers read);
//   unread: [text] pieces that may have been meant as numbers or names and are not read, in
//           order, as written.
export function parseNumberList(text) {
  const numbers = [];
  const seen = new Map();
  const notes = [];
  const unread = [];
  const found = { listMarkers: [], counts: [] };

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

  // Answers whether the piece was read (numbers, or a refusal noted).
  const readPiece = (raw) => {
    // A sentence's full stop (or a chat's "~") after the last number, a "No." or a bullet
    // before it.
    const piece = raw
      .replace(/^(?:No\.?|NO\.?|no\.|Nr\.?|№)\s*(?=\d)/u, '')
      .replace(/^[-–—*>~.]+(?=\d)/u, '')
      .replace(/(?:\.|[~〜])+$/u, '');
    if (piece === '') return true;
    // A whole file name with an extension is never a range: "IMG_1234-2.JPG" is a copy.
    const named = hasExtension.test(piece) ? readItem(piece) : null;
    if (named) {
      add(named.digits);
      return true;
    }
    // Dots between numbers separate them: "1234.1240.1251", "1234...1240".
    if (/^\d+(?:\.+\d+)+$/u.test(piece) && piece.split(/\.+/u).every((digits) => digits.length <= maxDigits)) {
      for (const digits of piece.split(/\.+/u)) add(digits);
      return true;
    }
    const range = plainNumber.test(piece) ? null : readRange(piece);
    if (range && range.refused === 'reversed') {
      notes.push({
        kind: 'reversed',
        source: piece,
        message: `“${piece}”起止颠倒，没有读取，请改为 ${range.end}-${range.start}`,
      });
      return true;
    }
    if (range && range.refused === 'huge') {
      notes.push({
        kind: 'huge',
        source: piece,
        message: `“${piece}”包含 ${range.end - range.start + 1} 个编号，超过 ${maxRangeLength} 个，没有读取，请检查是否写错`,
      });
      return true;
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
      return true;
    }
    const item = readItem(piece);
    if (item) add(item.digits);
    return Boolean(item);
  };

  for (const piece of prepare(text, found).split(separator)) {
    if (!piece) continue;
    // Pieces of punctuation alone ("…", "——", "-") separate like a space.
    if (/^[\p{P}\p{S}]+$/u.test(piece) && !/\d/.test(piece)) continue;
    if (readPiece(piece)) continue;
    if (mayBeMeant(piece) && !/\d/.test(piece)) {
      unread.push(piece);
      continue;
    }
    // Words written against the numbers ("要1234这张", "1240等"): the words go, what is left
    // is read on its own. 第, 张, 号 and the range words stay with their numbers.
    // A 张 or 号 left at a part's start counted the word before it ("这张1234", "第一张1234"),
    // a 第 left at its end belongs to what follows.
    const parts = piece
      .split(/[^\x00-\x7f第张張号號到至]+/u)
      .map((part) => part.replace(/^[张張号號]+(?=\d)/u, '').replace(/(?<=\d)第+$/u, ''))
      .filter((part) => part !== '');
    const glued = parts.length !== 1 || parts[0] !== piece;
    let missed = !glued;
    if (glued) for (const part of parts) if (!readPiece(part) && mayBeMeant(part)) missed = true;
    if (missed && mayBeMeant(piece)) unread.push(piece);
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
  const markers = found.listMarkers;
  if (markers.length > 0)
    notes.push({
      kind: 'markers',
      source: markers.join(' '),
      message: `${markers.slice(0, 3).join(' ')}${markers.length > 3 ? ' …' : ''} 是列表的序号，没有当作照片编号`,
    });
  const stated = found.counts[found.counts.length - 1];
  if (stated !== undefined && stated !== numbers.length)
    notes.push({
      kind: 'count',
      source: String(stated),
      message: `名单上写着共 ${stated} 张，读出了 ${numbers.length} 个编号，请核对`,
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
