import { test } from 'node:test';
import assert from 'node:assert/strict';

import { maxRangeLength, namesForHistory, parseNumberList, toHalfWidth } from './number_parser.js';

const texts = (parsed) => parsed.numbers.map((n) => n.text);
const span = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => String(from + i));

// Messages as clients send them; each row: the text, the numbers read, the pieces listed back.
const chats = [
  ["the issue's example", '1234、1240，1302-1310，第1450张 …', ['1234', '1240', ...span(1302, 1310), '1450'], []],
  ['spaces and new lines', '1234 1240\n1241\r\n\n  1242\t1243', ['1234', '1240', '1241', '1242', '1243'], []],
  ['every chat separator', '1,2;3，4、5；6和7及8', span(1, 8), []],
  ['full-width digits and marks', '１２３４，１２４０；１２４１－４５', ['1234', '1240', ...span(1241, 1245)], []],
  ['full-width space', '1234\u30001240', ['1234', '1240'], []],
  ['range with hyphen', '1234-1240', span(1234, 1240), []],
  [
    'range with spaces',
    '1234 - 1236, 1240 ~ 1241, 1250 到 1251',
    [...span(1234, 1236), '1240', '1241', '1250', '1251'],
    [],
  ],
  ['short end takes the leading digits', '1234-40', span(1234, 1240), []],
  ['short end across a hundred', '1298-02', span(1298, 1302), []],
  ['short end across a thousand', '0998-002', ['0998', '0999', '1000', '1001', '1002'], []],
  ['tilde, wave dash, 到, 至', '1~2 3～4 5〜6 7到8 9至10', span(1, 10), []],
  [
    '第…张 and ranges of them',
    '第1234张、第1240张到第1242张，第1250到1251张',
    ['1234', ...span(1240, 1242), '1250', '1251'],
    [],
  ],
  [
    'file names',
    'IMG_1234.JPG DSC01240 _MG_1241 DSCF1242.RAF 5D4A1243.CR3',
    ['1234', '01240', '1241', '1242', '1243'],
    [],
  ],
  ['file names of copies', 'IMG_1234-2.jpg IMG_1235-Edit.jpg', ['1234', '1235'], []],
  ['range of file names', 'IMG_1234-IMG_1236', span(1234, 1236), []],
  [
    'words around the numbers',
    '您好，我选了这些：1234，1240。谢谢！',
    ['1234', '1240'],
    ['您好', '我选了这些', '谢谢'],
  ],
  ['garbage beside numbers', '1234 abc 1240 ???', ['1234', '1240'], ['abc']],
  ['a one-digit short end is no range', '1234-5', [], ['1234-5']],
  ['empty text', '', [], []],
  ['only blank lines', '\n\n  \n', [], []],
];

test('reads the numbers of chat messages', () => {
  for (const [name, text, numbers, unread] of chats) {
    const parsed = parseNumberList(text);
    assert.deepEqual(texts(parsed), numbers, name);
    if (unread.length > 0) assert.deepEqual(parsed.unread, unread, name);
  }
});

test('lists back every piece it cannot read, in order, as written', () => {
  const parsed = parseNumberList('1234 abc 12x4, 1240 ①1250 IMG_ 99999999999999');
  assert.deepEqual(texts(parsed), ['1234', '1240']);
  assert.deepEqual(parsed.unread, ['abc', '12x4', '①1250', 'IMG_', '99999999999999']);
});

test('drops duplicates with one note naming them and how often they came', () => {
  const parsed = parseNumberList('1234, 1234, 01234, IMG_1234.JPG, 1240-1242, 1241');
  assert.deepEqual(texts(parsed), ['1234', '1240', '1241', '1242']);
  assert.deepEqual(parsed.duplicates, [
    { key: '1234', text: '1234', count: 4 },
    { key: '1241', text: '1241', count: 2 },
  ]);
  const notes = parsed.notes.filter((n) => n.kind === 'duplicate');
  assert.equal(notes.length, 1);
  assert.match(notes[0].message, /1234（4 次）、1241（2 次）/);
});

test('refuses reversed and huge ranges with a note and reads the rest', () => {
  const parsed = parseNumberList(`1240-1234、1250，1-${maxRangeLength + 1}，1300-1299，1-${maxRangeLength}`);
  assert.deepEqual(texts(parsed), ['1250', ...span(1, maxRangeLength)]);
  assert.deepEqual(
    parsed.notes.map((n) => [n.kind, n.source]),
    [
      ['reversed', '1240-1234'],
      ['huge', `1-${maxRangeLength + 1}`],
      ['reversed', '1300-1299'],
    ],
  );
  assert.match(parsed.notes[0].message, /请改为 1234-1240/);
  assert.equal(parsed.unread.length, 0);
});

test('says how it read a short end that crosses a hundred', () => {
  const parsed = parseNumberList('1298-02 1234-40');
  assert.deepEqual(
    parsed.notes.map((n) => [n.kind, n.source]),
    [['widened', '1298-02']],
  );
  assert.match(parsed.notes[0].message, /1298 到 1302/);
});

test('keys drop leading zeros so 01234 and 1234 are one number', () => {
  const parsed = parseNumberList('DSC01234 0007');
  assert.deepEqual(
    parsed.numbers.map((n) => n.key),
    ['1234', '7'],
  );
});

test('maps full-width forms one by one and leaves circled digits alone', () => {
  assert.equal(toHalfWidth('ＩＭＧ＿１２３４．ＪＰＧ'), 'IMG_1234.JPG');
  assert.equal(toHalfWidth('①'), '①');
});

test("names for the history follow the engine's limits of 1 to 2000 numbers", () => {
  assert.equal(namesForHistory(parseNumberList('')), null);
  assert.deepEqual(namesForHistory(parseNumberList('0012 13')), ['0012', '13']);
  const big = parseNumberList(`1-1000 2001-3000 5000`);
  assert.equal(big.numbers.length, 2001);
  assert.equal(namesForHistory(big), null);
  assert.ok(big.notes.some((n) => n.kind === 'tooMany'));
  // A list read back from the history parses to the same numbers.
  const saved = namesForHistory(parseNumberList('第1234张、1298-02'));
  assert.deepEqual(texts(parseNumberList(saved.join('\n'))), saved);
});
