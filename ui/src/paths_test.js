import test from 'node:test';
import assert from 'node:assert/strict';
import { joinPath, lastComponent, parentOf, pathTail, pathsOverlap, relativeTo } from './paths.js';

test('names, parents and joins of the paths the page shows', () => {
  assert.deepEqual(['/media/u/EOS_DIGITAL/', '/a/b.JPG', 'b.JPG', '/'].map(lastComponent), [
    'EOS_DIGITAL',
    'b.JPG',
    'b.JPG',
    '',
  ]);
  assert.deepEqual(['/a/b/c.JPG', '/c.JPG', 'c.JPG'].map(parentOf), ['/a/b', '/', '/']);
  assert.equal(joinPath('/mnt/x/', '', 's', 'RAW'), '/mnt/x/s/RAW');
  assert.equal(joinPath('/', 'a'), '/a');
  assert.equal(joinPath('/'), '/');
  assert.deepEqual(
    ['/media/u/照片/2024-05-01 婚礼', '/照片/婚礼', '/'].map((path) => pathTail(path)),
    ['…/照片/2024-05-01 婚礼', '/照片/婚礼', '/'],
  );
});

test('paths are shown below the folder, others whole', () => {
  assert.equal(relativeTo('/disk/婚礼', '/disk/婚礼/RAW/A.CR3'), 'RAW/A.CR3');
  assert.equal(relativeTo('/disk/婚礼/', '/disk/婚礼/A.JPG'), 'A.JPG');
  assert.equal(relativeTo('/disk/婚礼', '/disk/婚礼2/A.JPG'), '/disk/婚礼2/A.JPG');
});

test('folders overlap when one is the other or lies inside it', () => {
  const cases = [
    ['/disk/照片', '/disk/照片/', true],
    ['/disk/照片/2024', '/disk/照片', true],
    ['/disk/照片', '/disk/照片/2024', true],
    ['/disk/照片', '/disk/照片2', false],
    ['/', '/media/card', true],
    ['/media/a', '/media/b', false],
  ];
  for (const [a, b, overlap] of cases) assert.equal(pathsOverlap(a, b), overlap, `${a} ${b}`);
});
