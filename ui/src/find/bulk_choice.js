// Settling many numbers at once: when a counter went past 9,999 or two bodies shot the same
// numbers, hundreds of numbers each offer several shots, and the photographer knows which
// folder or which body the client saw. Pure: no DOM, no native calls.

import { relativeTo } from '../paths.js';

// The folder a shot is shown in (below the library), the same one the match list names.
export function shotFolder(shot, libraryPath) {
  return relativeTo(libraryPath, shot.photos[0].path).replace(/[^/]*$/, '') || '/';
}

const keyOf = {
  folder: (shot, libraryPath) => shotFolder(shot, libraryPath),
  camera: (shot) => shot.camera,
};

// What the numbers to choose can be settled by: { folder: [...], camera: [...] }, each
// [{ key, count }] with `count` the numbers that key settles (exactly one of their shots has
// it), most first; a key that settles nothing (one folder, one body, no camera read) is left
// out.
export function settleOptions(match, libraryPath) {
  const options = {};
  for (const by of ['folder', 'camera']) {
    const counts = new Map();
    for (const result of match?.results ?? []) {
      if (result.status !== 'choose') continue;
      const keys = result.shots.map((shot) => keyOf[by](shot, libraryPath));
      for (const key of new Set(keys))
        if (key && keys.filter((k) => k === key).length === 1) counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    options[by] = [...counts]
      .map(([key, count]) => ({ key, count }))
      .sort((a, b) => b.count - a.count || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  }
  return options;
}

// Chooses, for every number to choose, its one shot in that folder or of that body, replacing
// what was chosen for it; a number with none or several such shots keeps its choice. Answers
// { settled, left }: the numbers settled now, and those still without any choice.
export function settleAll(match, choice, by, key, libraryPath) {
  let settled = 0;
  let left = 0;
  for (const result of match.results) {
    if (result.status !== 'choose') continue;
    const fitting = result.shots.filter((shot) => keyOf[by](shot, libraryPath) === key);
    if (fitting.length === 1) {
      choice.set(result.number.key, new Set([fitting[0].id]));
      settled += 1;
    } else if ((choice.get(result.number.key)?.size ?? 0) === 0) left += 1;
  }
  return { settled, left };
}
