// Matches a parsed number list against the photos of a library. Pure: no DOM, no native calls.
//
// A number matches the photos whose name carries it (photo_number.js). The RAW and the JPG of
// one shot go together: same name stem, same camera, same capture time. When one number finds
// more than one shot (two bodies both at 1234, or a counter that went round), every shot is
// offered with its camera and capture time and the user chooses; nothing is exported for that
// number until they do.

import { photoNumberKeys, stemOf } from './photo_number.js';

function shotKey(photo) {
  return [stemOf(photo.name).normalize('NFC').toLowerCase(), photo.camera ?? '', photo.date ?? ''].join('\u0000');
}

function byPath(a, b) {
  return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
}

function makeShot(photos) {
  const sorted = [...photos].sort(byPath);
  const withCamera = sorted.find((p) => p.camera) ?? sorted[0];
  const withDate = sorted.find((p) => p.date) ?? sorted[0];
  return {
    id: sorted.map((p) => p.path).join('\u0000'),
    stem: stemOf(sorted[0].name),
    camera: withCamera.camera ?? '',
    date: withDate.date ?? '',
    raw: sorted.find((p) => p.kind === 'RAW') ?? null,
    jpg: sorted.find((p) => p.kind === 'JPG') ?? null,
    photos: sorted,
  };
}

// Groups the photos of one number into shots.
function shotsOf(photos) {
  const clusters = new Map();
  for (const photo of photos) {
    const key = shotKey(photo);
    if (!clusters.has(key)) clusters.set(key, []);
    clusters.get(key).push(photo);
  }
  // A file without camera and time (metadata unreadable) joins the one shot of its stem that
  // has them, when there is exactly one such shot.
  const byStem = new Map();
  for (const [key, members] of clusters) {
    const stem = key.split('\u0000')[0];
    if (!byStem.has(stem)) byStem.set(stem, []);
    byStem.get(stem).push({ key, members, bare: !members[0].camera && !members[0].date });
  }
  const groups = [];
  for (const entries of byStem.values()) {
    const dressed = entries.filter((e) => !e.bare);
    const bare = entries.filter((e) => e.bare);
    if (dressed.length === 1 && bare.length > 0) {
      groups.push([...dressed[0].members, ...bare.flatMap((e) => e.members)]);
    } else {
      for (const e of entries) groups.push(e.members);
    }
  }
  const shots = [];
  for (const group of groups) {
    const raws = group.filter((p) => p.kind === 'RAW');
    const jpgs = group.filter((p) => p.kind === 'JPG');
    // Two RAWs or two JPGs of one name, camera and time are two files to choose between
    // (an edited copy beside the original, one photo kept in two folders).
    if (raws.length <= 1 && jpgs.length <= 1) shots.push(makeShot(group));
    else for (const photo of group) shots.push(makeShot([photo]));
  }
  return shots.sort(
    (a, b) =>
      a.date.localeCompare(b.date) || a.camera.localeCompare(b.camera) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
}

// An index of a library's photos by number key; build it once per library.
export function indexPhotos(photos) {
  const index = new Map();
  for (const photo of photos) {
    for (const key of photoNumberKeys(photo.name)) {
      if (!index.has(key)) index.set(key, []);
      index.get(key).push(photo);
    }
  }
  return index;
}

// For each number of `numbers` ([{ key, text }]), in order:
//   { number, shots, status } with status "found" (one shot), "choose" (several) or
//   "missing" (none).
// Also `missing`, the numbers that matched nothing, and `toChoose`, the count of "choose".
export function matchNumbers(numbers, index) {
  const results = numbers.map((number) => {
    const shots = shotsOf(index.get(number.key) ?? []);
    const status = shots.length === 0 ? 'missing' : shots.length === 1 ? 'found' : 'choose';
    return { number, shots, status };
  });
  return {
    results,
    missing: results.filter((r) => r.status === 'missing').map((r) => r.number),
    toChoose: results.filter((r) => r.status === 'choose').length,
  };
}

// The starting choice: the one shot of every "found" number. A choice is a Map from number
// key to a Set of shot ids.
export function initialChoice(match) {
  const choice = new Map();
  for (const r of match.results) choice.set(r.number.key, new Set(r.status === 'found' ? [r.shots[0].id] : []));
  return choice;
}

// Numbers that found several shots of which none is chosen yet.
export function unchosen(match, choice) {
  return match.results
    .filter((r) => r.status === 'choose' && (choice.get(r.number.key)?.size ?? 0) === 0)
    .map((r) => r.number);
}

// The photos to export for the chosen shots, each file once, in list order.
//   files "raw": the RAW of each shot; "jpg": the JPG; "both": both;
//   "one": one file per shot, the JPG when there is one, else the RAW (a JPG export, which
//   would otherwise write two IMG_1234.jpg for one shot).
// `lacking` lists the numbers whose chosen shots have no file of the wanted kind.
export function photosToExport(match, choice, files) {
  const out = [];
  const seen = new Set();
  const lacking = [];
  const take = (photo) => {
    if (!photo || seen.has(photo.path)) return;
    seen.add(photo.path);
    out.push(photo);
  };
  for (const r of match.results) {
    const chosen = choice.get(r.number.key) ?? new Set();
    let lacks = false;
    for (const shot of r.shots) {
      if (!chosen.has(shot.id)) continue;
      const picks =
        files === 'raw'
          ? [shot.raw]
          : files === 'jpg'
            ? [shot.jpg]
            : files === 'both'
              ? [shot.raw, shot.jpg].filter(Boolean)
              : [shot.jpg ?? shot.raw];
      if (picks.every((p) => !p)) lacks = true;
      picks.forEach(take);
    }
    if (lacks) lacking.push(r.number);
  }
  return { files: out, lacking };
}

// The files of a plain selection (the import list) to export: for "one", one file per shot
// (the JPG when the shot has one, else the RAW); else the files of the wanted kinds. Order
// kept.
export function selectionToExport(photos, files) {
  if (files === 'one') {
    const shots = new Map();
    for (const photo of photos) {
      const key = shotKey(photo);
      const held = shots.get(key);
      if (!held || (held.kind !== 'JPG' && photo.kind === 'JPG')) shots.set(key, photo);
    }
    const kept = new Set(shots.values());
    return photos.filter((photo) => kept.has(photo));
  }
  const kinds = files === 'raw' ? ['RAW'] : files === 'jpg' ? ['JPG'] : ['RAW', 'JPG'];
  return photos.filter((photo) => kinds.includes(photo.kind));
}
