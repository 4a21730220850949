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
  ['words around the numbers are chat, not unread', '您好，我选了这些：1234，1240。谢谢！', ['1234', '1240'], []],
  ['a typo beside numbers', '1234 12x4 1240 ???', ['1234', '1240'], ['12x4']],
  ['a one-digit short end is no range', '1234-5', [], ['1234-5']],
  ['empty text', '', [], []],
  ['only blank lines', '\n\n  \n', [], []],
];

// Messages as clients write them in chat apps: numbered lists, dots, copies' file names,
// invisible characters, counts, dates and greetings around the picks.
const clientMessages = [
  ['numbered with dots', '1.1234\n2.1240\n3.1251', ['1234', '1240', '1251'], []],
  [
    'numbered with brackets and 、',
    '1) 1234\n2）1240\n3、1251\n(4) 1260\n【5】1270',
    ['1234', '1240', '1251', '1260', '1270'],
    [],
  ],
  ['numbered on one line', '1.1234 2.1240 3. IMG_1251.JPG', ['1234', '1240', '1251'], []],
  ['circled and keycap numbers', '①1234 ②1240\n③ 1251\n4️⃣1260 ⑸1270', ['1234', '1240', '1251', '1260', '1270'], []],
  ['Chinese list markers', '一、1234\n二、1240', ['1234', '1240'], []],
  ['bullets', '- 1234\n- 1240\n• 1251\n* 1260', ['1234', '1240', '1251', '1260'], []],
  ['dots as separators', '1234.1240.1251', ['1234', '1240', '1251'], []],
  ['dots and spaces', '1234. 1240. 1251.', ['1234', '1240', '1251'], []],
  ['a full stop after the last number', '要这几张：1234，1240，1251.', ['1234', '1240', '1251'], []],
  ['a full stop after a file name', 'IMG_1234.JPG, IMG_1240.JPG.', ['1234', '1240'], []],
  [
    'copies of files',
    'IMG_1234(2).JPG IMG_1240 (1).jpg IMG_1251（3）.JPG IMG_1260 - 副本.JPG IMG_1270 copy 2.jpg',
    ['1234', '1240', '1251', '1260', '1270'],
    [],
  ],
  [
    'zero-width characters',
    '\u200b1234\u200b，12\u200c40\ufeff 1251\u2060 1260\u200b1270 12\u200b80',
    ['1234', '1240', '1251', '1260', '1270', '1280'],
    [],
  ],
  ['direction marks and odd spaces', '\u200e1234\u00a01240\u2005\u202a1251\u202c', ['1234', '1240', '1251'], []],
  ['a count beside the numbers', '共3张：1234、1240、1251', ['1234', '1240', '1251'], []],
  ['counts in other words', '选了3张 1234 1240 1251（一共 3 张照片）', ['1234', '1240', '1251'], []],
  ['a count before a colon', '3张：1234 1240 1251', ['1234', '1240', '1251'], []],
  ['greetings and thanks', '老师好！\n1234 1240\n谢谢老师，辛苦了🙏', ['1234', '1240'], []],
  [
    'words glued to the numbers',
    '我要1234这张，还有1240等，从1251到1253之间的都要',
    ['1234', '1240', '1251', '1252', '1253'],
    [],
  ],
  ['dates and times around', '5月1日婚礼的照片：1234、1240，明天10:30前发我，2024-05-02也行', ['1234', '1240'], []],
  ['prints and sizes', '1234 洗2张，1240×3，各6寸，8x10一张', ['1234', '1240'], []],
  [
    'English',
    'Hi! Please send 1234 and 1240, also IMG_1251 to IMG_1253. Thanks',
    ['1234', '1240', '1251', '1252', '1253'],
    [],
  ],
  ['No. and #', 'No.1234 #1240 NO. 1251', ['1234', '1240', '1251'], []],
  ['emoji between numbers', '1234👍1240❤️1251', ['1234', '1240', '1251'], []],
  ['plus and ampersand', '1234+1240&1251', ['1234', '1240', '1251'], []],
  ['a long dash range', '1234——1240', span(1234, 1240), []],
  ['a signature', '1234 1240\n\n发自我的iPhone', ['1234', '1240'], []],
  ['a phone number', '我的电话13812345678，要1234', ['1234'], []],
  ['a Windows path', 'D:\\照片\\婚礼\\IMG_1234.JPG', ['1234'], []],
  ['a chat tilde after the last number', '5566、5570、5601～', ['5566', '5570', '5601'], []],
  ['copies named by macOS', 'IMG_1234 2.JPG IMG_1240 3.jpg', ['1234', '1240'], []],
  ['第…张 as list markers', '第一张：1234\n第二张：IMG_1240\n第3张: 1251', ['1234', '1240', '1251'], []],
  ['a number in keycap digits', '1️⃣2️⃣3️⃣4️⃣ 1240', ['1234', '1240'], []],
  ['lines numbered with a space alone', '1 1234\n2 IMG_1240.JPG\n3 1251', ['1234', '1240', '1251'], []],
  ['numbers with a space that count nothing', '5 1234\n7 1240', ['5', '1234', '7', '1240'], []],
  ['# markers', '#1 IMG_1234\n#2 1240', ['1234', '1240'], []],
  ['a copy of a file named by its number', '1234(2).jpg 1240 .1251', ['1234', '1240', '1251'], []],
  ['hyphens of other widths', '1234‐1236 1240―1241', ['1234', '1235', '1236', '1240', '1241'], []],
  ['a measure word against the number', '这张1234要精修，那张1240好看', ['1234', '1240'], []],
  ['第…张 written against the number', '第一张1234 第2张IMG_1240', ['1234', '1240'], []],
  ['an ellipsis between numbers', '...1234...1240……1251', ['1234', '1240', '1251'], []],
  ['a copy mark or count after a bare number', '1234(1) 1240 (2)，1251*2', ['1234', '1240', '1251'], []],
];

test('reads the numbers of chat messages', () => {
  for (const [name, text, numbers, unread] of [...chats, ...clientMessages]) {
    const parsed = parseNumberList(text);
    assert.deepEqual(texts(parsed), numbers, name);
    assert.deepEqual(parsed.unread, unread, name);
  }
});

test('lists back only what may have been meant as a number or a name, in order, as written', () => {
  const parsed = parseNumberList('1234 abc 12x4, 1240 ①1250 IMG_ 第一张 一二三四 好的 99999999999999');
  assert.deepEqual(texts(parsed), ['1234', '1240', '1250']);
  assert.deepEqual(parsed.unread, ['12x4', 'IMG_', '第一张', '一二三四', '99999999999999']);
});

test('says when it took list markers as such, and when a stated count differs', () => {
  const listed = parseNumberList('1、1234\n2、1240\n12、1251');
  assert.deepEqual(texts(listed), ['1234', '1240', '1251']);
  assert.deepEqual(
    listed.notes.map((n) => [n.kind, n.source]),
    [['markers', '1、 2、 12、']],
  );
  assert.deepEqual(parseNumberList('1、2、3').notes, []);
  const counted = parseNumberList('一共4张：1234、1240、1251');
  assert.deepEqual(
    counted.notes.map((n) => [n.kind, n.message]),
    [['count', '名单上写着共 4 张，读出了 3 个编号，请核对']],
  );
  assert.deepEqual(parseNumberList('共3张 1234 1240 1251').notes, []);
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
