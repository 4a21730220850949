import { test } from 'node:test';
import assert from 'node:assert/strict';

import { indexPhotos, initialChoice, matchNumbers, photosToExport, selectionToExport, unchosen } from './matcher.js';
import { parseNumberList } from './number_parser.js';
import { photoNumberKeys } from './photo_number.js';

const bodyA = 'Canon EOS R5 · 031021000111';
const bodyB = 'Canon EOS R5 · 031021000222';

function photo(path, camera, date) {
  const name = path.split('/').pop();
  const kind = /\.(jpe?g)$/i.test(name) ? 'JPG' : 'RAW';
  return { path: `/lib/${path}`, name, kind, date, camera, bytes: 1000, sourceRoot: '/lib' };
}

// A wedding shot on two bodies: body A made IMG_1000–IMG_1999 as RAW+JPG in RAW/ and JPG/,
// body B (same model) made IMG_1500–IMG_1599 in B/; a Sony second shooter made DSC0xxxx.
function library() {
  const photos = [];
  for (let n = 1000; n <= 1999; n += 1) {
    const date = `2024-05-01 10:${String(Math.floor((n - 1000) / 60) % 60).padStart(2, '0')}:${String(n % 60).padStart(2, '0')}`;
    photos.push(photo(`RAW/IMG_${n}.CR3`, bodyA, date));
    photos.push(photo(`JPG/IMG_${n}.JPG`, bodyA, date));
  }
  for (let n = 1500; n <= 1599; n += 1) {
    photos.push(photo(`B/IMG_${n}.CR3`, bodyB, `2024-05-01 15:00:${String(n % 60).padStart(2, '0')}`));
    photos.push(photo(`B/IMG_${n}.JPG`, bodyB, `2024-05-01 15:00:${String(n % 60).padStart(2, '0')}`));
  }
  for (let n = 2000; n <= 2010; n += 1)
    photos.push(photo(`Sony/DSC0${n}.ARW`, 'ILCE-7M4 · 5566', '2024-05-01 11:00:00'));
  return photos;
}

test('the number a name carries', () => {
  const cases = [
    ['IMG_1234.JPG', ['1234']],
    ['DSC01234.ARW', ['1234']],
    ['_MG_1234.CR3', ['1234']],
    ['5D4A1234.CR3', ['1234']],
    ['IMG_1234-2.jpg', ['1234']],
    ['20240501_IMG_1234.jpg', ['20240501', '1234']],
    ['photo_15.jpg', ['15']],
    ['cover.jpg', []],
  ];
  for (const [name, keys] of cases) assert.deepEqual(photoNumberKeys(name), keys, name);
});

test('one body: a number finds its RAW and JPG as one shot', () => {
  const match = matchNumbers(parseNumberList('1234、1999').numbers, indexPhotos(library()));
  assert.deepEqual(
    match.results.map((r) => r.status),
    ['found', 'found'],
  );
  const shot = match.results[0].shots[0];
  assert.equal(shot.raw.path, '/lib/RAW/IMG_1234.CR3');
  assert.equal(shot.jpg.path, '/lib/JPG/IMG_1234.JPG');
  assert.equal(shot.camera, bodyA);
  assert.equal(match.toChoose, 0);
});

test('two bodies with the same number: both shots offered with camera and time', () => {
  const match = matchNumbers(parseNumberList('1550').numbers, indexPhotos(library()));
  const [result] = match.results;
  assert.equal(result.status, 'choose');
  assert.deepEqual(
    result.shots.map((s) => [s.camera, s.raw.path, s.jpg.path]),
    [
      [bodyA, '/lib/RAW/IMG_1550.CR3', '/lib/JPG/IMG_1550.JPG'],
      [bodyB, '/lib/B/IMG_1550.CR3', '/lib/B/IMG_1550.JPG'],
    ],
  );
  assert.ok(result.shots.every((s) => s.date !== ''));
  assert.equal(match.toChoose, 1);

  // Nothing of it is exported until the user chooses; then only the chosen body.
  const choice = initialChoice(match);
  assert.deepEqual(unchosen(match, choice), [result.number]);
  assert.deepEqual(photosToExport(match, choice, 'both').files, []);
  choice.get('1550').add(result.shots[1].id);
  assert.deepEqual(unchosen(match, choice), []);
  assert.deepEqual(
    photosToExport(match, choice, 'both').files.map((p) => p.path),
    ['/lib/B/IMG_1550.CR3', '/lib/B/IMG_1550.JPG'],
  );
});

test('numbers that match nothing are listed, in list order', () => {
  const match = matchNumbers(parseNumberList('3000, 1234, 999, 2005, 12').numbers, indexPhotos(library()));
  assert.deepEqual(
    match.missing.map((n) => n.text),
    ['3000', '999', '12'],
  );
  assert.equal(match.results[3].shots[0].raw.name, 'DSC02005.ARW');
});

test('a number matches the whole number in a name, never a part of it', () => {
  const photos = [photo('IMG_11234.JPG', '', ''), photo('IMG_1234-2.JPG', '', ''), photo('IMG_12345.JPG', '', '')];
  const match = matchNumbers(parseNumberList('1234 2 123').numbers, indexPhotos(photos));
  assert.deepEqual(
    match.results.map((r) => r.shots.map((s) => s.jpg.name)),
    [['IMG_1234-2.JPG'], [], []],
  );
});

test('which files are exported for the chosen shots', () => {
  const photos = library();
  photos.push(photo('RAW/IMG_3000.CR3', bodyA, '2024-05-01 12:00:00')); // RAW only
  photos.push(photo('JPG/IMG_3001.JPG', bodyA, '2024-05-01 12:00:01')); // JPG only
  const match = matchNumbers(parseNumberList('1234 3000 3001').numbers, indexPhotos(photos));
  const choice = initialChoice(match);
  const names = (files) => photosToExport(match, choice, files).files.map((p) => p.name);
  assert.deepEqual(names('raw'), ['IMG_1234.CR3', 'IMG_3000.CR3']);
  assert.deepEqual(names('jpg'), ['IMG_1234.JPG', 'IMG_3001.JPG']);
  assert.deepEqual(names('both'), ['IMG_1234.CR3', 'IMG_1234.JPG', 'IMG_3000.CR3', 'IMG_3001.JPG']);
  // One file per shot for a JPG export: the camera's JPG, else the RAW.
  assert.deepEqual(names('one'), ['IMG_1234.JPG', 'IMG_3000.CR3', 'IMG_3001.JPG']);
  assert.deepEqual(
    photosToExport(match, choice, 'raw').lacking.map((n) => n.text),
    ['3001'],
  );
});

test('a file without camera and time joins the one shot of its name', () => {
  const photos = [photo('RAW/IMG_1234.CR3', bodyA, '2024-05-01 10:00:00'), photo('JPG/IMG_1234.JPG', '', '')];
  const match = matchNumbers(parseNumberList('1234').numbers, indexPhotos(photos));
  assert.equal(match.results[0].status, 'found');
  assert.equal(match.results[0].shots[0].jpg.path, '/lib/JPG/IMG_1234.JPG');
});

test('an edited copy beside the original is a choice, not two files of one shot', () => {
  const photos = [
    photo('原片/IMG_1234.JPG', bodyA, '2024-05-01 10:00:00'),
    photo('精修/IMG_1234.JPG', bodyA, '2024-05-01 10:00:00'),
  ];
  const match = matchNumbers(parseNumberList('1234').numbers, indexPhotos(photos));
  assert.equal(match.results[0].status, 'choose');
  assert.equal(match.results[0].shots.length, 2);
});

test('a list of 300 numbers against 4,000 photos: every photo found once', () => {
  const photos = library();
  const numbers = parseNumberList('1000-1299').numbers;
  const match = matchNumbers(numbers, indexPhotos(photos));
  const choice = initialChoice(match);
  const { files } = photosToExport(match, choice, 'both');
  assert.equal(files.length, 600);
  assert.equal(new Set(files.map((p) => p.path)).size, 600);
});

test('a selection from the import list: one file per shot for a JPG export, else the kinds chosen', () => {
  const photos = [
    photo('RAW/IMG_0001.CR3', bodyA, '2024-05-01 10:00:00'),
    photo('JPG/IMG_0001.JPG', bodyA, '2024-05-01 10:00:00'),
    photo('RAW/IMG_0002.CR3', bodyA, '2024-05-01 10:00:01'),
    photo('B/IMG_0001.JPG', bodyB, '2024-05-01 11:00:00'),
  ];
  const names = (files) => selectionToExport(photos, files).map((p) => p.path.slice(5));
  assert.deepEqual(names('one'), ['JPG/IMG_0001.JPG', 'RAW/IMG_0002.CR3', 'B/IMG_0001.JPG']);
  assert.deepEqual(names('raw'), ['RAW/IMG_0001.CR3', 'RAW/IMG_0002.CR3']);
  assert.deepEqual(names('jpg'), ['JPG/IMG_0001.JPG', 'B/IMG_0001.JPG']);
  assert.equal(names('both').length, 4);
});
