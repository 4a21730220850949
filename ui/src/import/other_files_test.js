import test from 'node:test';
import assert from 'node:assert/strict';
import { findLeftBehind, isLeftBehind } from './other_files.js';

test('videos, sound and HEIF/TIFF photos are left behind; photos, sidecars and hidden files are not', () => {
  for (const name of ['MVI_0001.MP4', 'C0001.MXF', 'A001.CRM', 'IMG_0001.HIF', 'IMG_0002.heic', 'scan.TIF', 'memo.WAV'])
    assert.equal(isLeftBehind(name), true, name);
  for (const name of ['IMG_0001.CR3', 'IMG_0001.JPG', 'IMG_0001.xmp', '.MVI_0001.MP4', 'MVI_0001.THM', '100CANON'])
    assert.equal(isLeftBehind(name), false, name);
});

test('the walk descends into folders, skips what it cannot list, and finds what a format would lose', async () => {
  const tree = {
    '/card': ['DCIM', 'PRIVATE', 'README', '.Trashes'],
    '/card/DCIM': ['100CANON'],
    '/card/DCIM/100CANON': ['IMG_0001.CR3', 'MVI_0002.MP4', 'MVI_0002.THM'],
    '/card/PRIVATE': ['M4ROOT'],
    '/card/PRIVATE/M4ROOT': ['CLIP'],
    '/card/PRIVATE/M4ROOT/CLIP': ['C0001.MP4'],
  };
  const call = async (command, { path }) => {
    assert.equal(command, 'folder-entries');
    if (!(path in tree)) throw new Error('不是文件夹');
    return tree[path];
  };
  assert.deepEqual(await findLeftBehind(call, '/card'), [
    '/card/DCIM/100CANON/MVI_0002.MP4',
    '/card/PRIVATE/M4ROOT/CLIP/C0001.MP4',
  ]);
  assert.deepEqual(await findLeftBehind(call, '/card', { depth: 2 }), ['/card/DCIM/100CANON/MVI_0002.MP4']);
});
