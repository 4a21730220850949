import { test } from 'node:test';
import assert from 'node:assert/strict';

import { FindModel } from './find_model.js';
import { photosToExport, unchosen } from './matcher.js';

const bodyA = 'Canon EOS R6 · 111';
const bodyB = 'Canon EOS R6 · 222';

// A card whose counter went past 9,999: IMG_0101… in DCIM/100CANON in the morning and again
// in DCIM/101CANON in the afternoon, RAW and JPG side by side; a second body's IMG_0104 was
// copied into 101CANON as well, renamed IMG_0104_1.
function card() {
  const photos = [];
  const add = (folder, n, camera, date, suffix = '') => {
    for (const ext of ['CR3', 'JPG'])
      photos.push({
        path: `/card/DCIM/${folder}/IMG_0${n}${suffix}.${ext}`,
        name: `IMG_0${n}${suffix}.${ext}`,
        kind: ext === 'JPG' ? 'JPG' : 'RAW',
        camera,
        date,
      });
  };
  for (let n = 101; n <= 110; n += 1) add('100CANON', n, bodyA, `2024-05-01 09:00:${n - 100}`);
  for (let n = 101; n <= 105; n += 1) add('101CANON', n, bodyA, `2024-05-01 14:00:${n - 100}`);
  add('101CANON', 104, bodyB, '2024-05-01 16:30:00', '_1');
  return photos;
}

async function foundModel(list) {
  const calls = { 'export-locations': {}, 'save-number-list': [] };
  const model = new FindModel({
    call: async (command) => calls[command],
    scans: { rows: async () => card() },
    tracker: null,
  });
  await model.useLibrary('/card');
  model.parse(list);
  await model.find();
  return model;
}

const keys = (model) => unchosen(model.match, model.choice).map((n) => n.text);
const chosenFolders = (model) =>
  photosToExport(model.match, model.choice, 'jpg').files.map((p) => `${p.path.split('/').at(-2)}/${p.name}`);

test('all numbers to choose are settled at once by card folder, then the rest by body', async () => {
  const model = await foundModel('0101 0102 0103 0104 0108');
  assert.deepEqual(keys(model), ['0101', '0102', '0103', '0104']);
  assert.deepEqual(model.settleOptions(), {
    folder: [
      { key: 'DCIM/100CANON/', count: 4 },
      { key: 'DCIM/101CANON/', count: 3 }, // 0104 has two shots there
    ],
    camera: [{ key: bodyB, count: 1 }], // body A shot every number twice: it tells nothing apart
  });

  assert.deepEqual(model.settleAll('folder', 'DCIM/101CANON/'), { settled: 3, left: 1 });
  assert.deepEqual(keys(model), ['0104']);
  assert.deepEqual(model.settleAll('camera', bodyB), { settled: 1, left: 0 });
  assert.deepEqual(chosenFolders(model), [
    '101CANON/IMG_0101.JPG',
    '101CANON/IMG_0102.JPG',
    '101CANON/IMG_0103.JPG',
    '101CANON/IMG_0104_1.JPG',
    '100CANON/IMG_0108.JPG',
  ]);
  // Each choice names its shot's body and capture time, so the two 0104 of 101CANON differ.
  const [b104] = model.match.results[3].shots.filter((s) => model.choice.get('104').has(s.id));
  assert.deepEqual([b104.camera, b104.date], [bodyB, '2024-05-01 16:30:00']);
});

test('settling again by another folder replaces the earlier choices; a number it cannot settle keeps its own', async () => {
  const model = await foundModel('0101 0104');
  model.settleAll('camera', bodyB);
  model.settleAll('folder', 'DCIM/101CANON/');
  model.settleAll('folder', 'DCIM/100CANON/');
  assert.deepEqual(chosenFolders(model), ['100CANON/IMG_0101.JPG', '100CANON/IMG_0104.JPG']);
  // A folder with no shot of a number leaves that number as it was.
  const fresh = await foundModel('0101 0104');
  assert.deepEqual(fresh.settleAll('folder', 'DCIM/102CANON/'), { settled: 0, left: 2 });
  assert.deepEqual(fresh.settleOptions().folder.length, 2);
});
