// Where each photo of an import lands: the request the page sends with "start" and the
// folders it previews. Pure.
//
// Photos go to ROOT/SESSION/<RAW or JPG folder>/NAME, every card of the import into the
// same two folders, so that a shoot from two bodies sits together. The import keeps relative
// paths below ROOT (the native side creates missing folders). Two photos of one import that
// would land on the same name (two bodies both at IMG_0001, or a card whose counter rolled
// over into a new folder) each go one level deeper, into a folder named after their card and
// card folder; such photos also carry the plain location as their legacy path, so a photo
// imported earlier under the plain name is still recognised.

import { folderNameProblem } from './folder_name.js';
import { joinPath, lastComponent, parentOf, pathsOverlap } from '../paths.js';

export const defaultFolderNames = { RAW: 'RAW', JPG: 'JPG' };

// The source root of a photo: its scan root, else the folder holding it.
export function sourceRootOf(photo) {
  if (photo.sourceRoot) return photo.sourceRoot;
  const slash = photo.path.lastIndexOf('/');
  return slash <= 0 ? '/' : photo.path.slice(0, slash);
}

// The distinct source roots of the photos, in order. A card's photos come in one run, so
// the set is touched once per run, not once per photo.
export function sourceRootsOf(photos) {
  const roots = new Set();
  let last = null;
  for (const photo of photos) {
    const root = sourceRootOf(photo);
    if (root !== last) roots.add(root);
    last = root;
  }
  return [...roots];
}

// The native side's key for per-source maps: source root, "|", kind.
export function sourceKey(photo) {
  return `${sourceRootOf(photo)}|${photo.kind}`;
}

// A short, unique label per source root, in the order given.
export function sourceLabels(roots) {
  const labels = new Map();
  const used = new Set();
  for (const root of roots) {
    if (labels.has(root)) continue;
    const base = lastComponent(root).replaceAll(':', '_') || '来源';
    let label = base;
    for (let n = 2; used.has(label.toLowerCase()); n += 1) label = `${base}-${n}`;
    used.add(label.toLowerCase());
    labels.set(root, label);
  }
  return labels;
}

// The folders of the photo's path below its source root (empty when directly inside).
function foldersBelowRoot(photo) {
  const root = sourceRootOf(photo).replace(/\/+$/, '');
  const prefix = root === '' ? '/' : `${root}/`;
  if (!photo.path.startsWith(prefix)) return [];
  const parts = photo.path
    .slice(prefix.length)
    .split('/')
    .filter((part) => part !== '' && part !== '.' && part !== '..');
  parts.pop();
  return parts;
}

// Case and Unicode form ignored, as a destination disk may do; ASCII names skip the costly
// normalisation (a card's names nearly always are).
const nameKey = (text) => (/^[\x00-\x7f]*$/.test(text) ? text : text.normalize('NFC')).toLowerCase();

// A photo's name key, worked out once per photo: every tick plans the chosen photos again.
// A symbol, so the key never travels with the photo in a message.
const nameKeyMemo = Symbol('nameKey');
const nameKeyOf = (photo) => (photo[nameKeyMemo] ??= nameKey(photo.name));

// The page's own checks of a backup root; the native side's ("check-backup-root", which knows
// the disks) come as `backupProblem`.
function backupProblems({ photos, root, backup, backupProblem }) {
  if (!backup) return [];
  const refuse = (message) => [{ field: 'backup', message }];
  if (!backup.startsWith('/')) return refuse('备份文件夹不存在或硬盘未连接，请重新选择');
  if (typeof root === 'string' && root.startsWith('/') && pathsOverlap(root, backup))
    return refuse('备份文件夹不能与导入总目录相同或互相包含');
  if (sourceRootsOf(photos || []).some((source) => pathsOverlap(backup, source)))
    return refuse('备份文件夹不能放在存储卡或来源所在的磁盘上，请选择另一块磁盘');
  return backupProblem ? refuse(backupProblem) : [];
}

// Checks the fields. Answers a list of {field, message}; field is "root", "session",
// "RAW", "JPG", "backup" or "photos".
export function destinationProblems({ photos, root, session, folderNames, backup = '', backupProblem = '' }) {
  const problems = [];
  if (!photos || photos.length === 0) problems.push({ field: 'photos', message: '没有需要复制的照片' });
  if (typeof root !== 'string' || !root.startsWith('/')) problems.push({ field: 'root', message: '请选择目标文件夹' });
  if (typeof root === 'string' && root.startsWith('/')) {
    if (sourceRootsOf(photos || []).some((source) => pathsOverlap(root, source))) {
      problems.push({
        field: 'root',
        message: '导入总目录不能与存储卡来源目录相同或互相包含，请选择另一块磁盘上的文件夹',
      });
    }
  }
  if (session !== '' && folderNameProblem(session))
    problems.push({ field: 'session', message: folderNameProblem(session) });
  for (const kind of ['RAW', 'JPG']) {
    const problem = folderNameProblem(folderNames[kind]);
    if (problem) problems.push({ field: kind, message: problem });
  }
  problems.push(...backupProblems({ photos, root, backup, backupProblem }));
  return problems;
}

const optionalKeys = ['rating', 'colorLabel', 'tagReadStatus', 'tagReadMessage'];

// Plans the import. Answers {problems, request, folders}: request holds the "start"
// arguments (absent when there are problems); folders lists the destination folders with
// their photo counts and bytes, in RAW, JPG order. With `verifySource` each source is read
// again after its copy is verified; with `decodeCheck` each copy is decoded to see that the
// photo is whole. With `backup` (a root on another disk) every photo is also copied to the
// same place below it; `backupFolders` previews those folders. Without `withFiles` the
// request names no photos (the page names them by the native side's lists) and the plan
// builds no copy of each: a preview at every tick costs the places' checks only. With `sidecars` each
// photo's XMP sidecars go beside its copy.
export function planImport({
  photos,
  root,
  session = '',
  folderNames = defaultFolderNames,
  verifySource = false,
  decodeCheck = false,
  backup = '',
  backupProblem = '',
  withFiles = true,
  sidecars = false,
}) {
  session = session.trim();
  backup = backup.trim();
  const problems = destinationProblems({ photos, root, session, folderNames, backup, backupProblem });
  if (problems.length) return { problems, request: null, folders: [], backupFolders: [] };

  const labels = sourceLabels(sourceRootsOf(photos));
  // Per kind: the folder below the root, its path, and the key prefix for same-name groups.
  const kinds = {};
  for (const kind of ['RAW', 'JPG']) {
    const base = [session, folderNames[kind]].filter((part) => part !== '').join('/');
    kinds[kind] = {
      base,
      prefix: base === '' ? '' : `${base}/`,
      key: `${nameKey(base)}/`,
      // A nested place's key, made of its parts' keys: NFC and lower case keep to each
      // part between the "/", so this is the key of the joined path.
      nestedKey: base === '' ? '' : `${nameKey(base)}/`,
      folder: joinPath(root, base),
    };
  }
  const groups = new Map();
  const keys = photos.map((photo) => {
    const key = kinds[photo.kind].key + nameKeyOf(photo);
    groups.set(key, (groups.get(key) || 0) + 1);
    return key;
  });

  // For names taken more than once: key → how many of them each source root holds. Made
  // once per name, not once per photo, since a counter past 9,999 repeats thousands of names.
  const members = new Map();
  photos.forEach((photo, i) => {
    if (groups.get(keys[i]) < 2) return;
    let perRoot = members.get(keys[i]);
    if (!perRoot) members.set(keys[i], (perRoot = new Map()));
    const root = sourceRootOf(photo);
    perRoot.set(root, (perRoot.get(root) || 0) + 1);
  });

  const files = withFiles ? new Array(photos.length) : undefined;
  // Where each source's photos go, per source key, for the page's recent destinations. Not
  // sent: with relative paths each photo's place comes from its path, and a destination map
  // would ask for one existing folder per card and kind.
  const recentFolders = {};
  const taken = new Set();
  const folders = new Map();
  let nested = 0;
  let lastRoot = null;
  let lastKind = null;
  let lastFolder = null;
  let lastFolderRoot = null;
  let lastFolders = [];
  let lastFoldersKey = '';
  const labelKeys = new Map();
  for (let i = 0; i < photos.length; i += 1) {
    const photo = photos[i];
    const kind = kinds[photo.kind];
    const sourceRoot = sourceRootOf(photo);
    const plain = kind.prefix + photo.name;
    let relativePath = plain;
    let nestedPlace = false;
    let key = keys[i];
    if (groups.get(key) > 1) {
      const perRoot = members.get(key);
      const extra = [];
      key = kind.nestedKey;
      if (perRoot.size > 1) {
        const label = labels.get(sourceRoot);
        if (!labelKeys.has(label)) labelKeys.set(label, `${nameKey(label)}/`);
        extra.push(label);
        key += labelKeys.get(label);
      }
      if (perRoot.get(sourceRoot) > 1) {
        // A card's photos come folder by folder: the folders are worked out once per folder.
        const folder = photo.path.slice(0, photo.path.lastIndexOf('/'));
        if (folder !== lastFolder || sourceRoot !== lastFolderRoot) {
          lastFolder = folder;
          lastFolderRoot = sourceRoot;
          lastFolders = foldersBelowRoot(photo);
          lastFoldersKey = lastFolders.length ? `${nameKey(lastFolders.join('/'))}/` : '';
        }
        extra.push(...lastFolders);
        key += lastFoldersKey;
      }
      key += nameKeyOf(photo);
      // Only a request that names its photos needs their places spelt out.
      if (files) relativePath = [kind.base, ...extra, photo.name].filter((part) => part !== '').join('/');
      nestedPlace = true;
      nested += 1;
    }
    if (taken.has(key)) {
      problems.push({ field: 'photos', message: '导入目录结构无效或包含重名目标，请重新扫描来源文件夹' });
      return { problems, request: null, folders: [], backupFolders: [] };
    }
    taken.add(key);
    if (files) {
      const file = {
        path: photo.path,
        name: photo.name,
        kind: photo.kind,
        date: photo.date,
        camera: photo.camera,
        bytes: photo.bytes,
        sourceRoot,
        relativePath,
      };
      for (const key of optionalKeys) if (photo[key] !== undefined) file[key] = photo[key];
      if (nestedPlace) file.legacyRelativePath = plain;
      files[i] = file;
    }
    if (sourceRoot !== lastRoot || photo.kind !== lastKind) {
      recentFolders[sourceKey(photo)] ??= kind.folder;
      lastRoot = sourceRoot;
      lastKind = photo.kind;
    }

    let entry = folders.get(kind.folder);
    if (!entry) {
      entry = { kind: photo.kind, path: kind.folder, count: 0, bytes: 0, nested: 0 };
      folders.set(kind.folder, entry);
    }
    entry.count += 1;
    entry.bytes += photo.bytes || 0;
    if (nestedPlace) entry.nested += 1;
  }

  const order = { RAW: 0, JPG: 1 };
  const folderList = [...folders.values()].sort(
    (a, b) => order[a.kind] - order[b.kind] || a.path.localeCompare(b.path),
  );
  const request = {
    ...(files ? { files } : {}),
    destination: root,
    relativePaths: true,
    verifySource: Boolean(verifySource),
    decodeCheck: Boolean(decodeCheck),
    writeReport: true,
    sidecars: Boolean(sidecars),
  };
  if (backup) request.backupDestination = backup;
  const backupFolders = backup
    ? folderList.map((folder) => ({ ...folder, path: joinPath(backup, kinds[folder.kind].base) }))
    : [];
  return { problems: [], request, folders: folderList, backupFolders, recentFolders, nested };
}

// The default session folder: the capture day most photos share (a body with a wrong clock
// does not name the shoot), the earlier day on a tie; today when no photo has a date.
export function defaultSessionName(photos, today = new Date()) {
  // A day's photos come in runs: each run's day is checked and counted once.
  const days = new Map();
  let head = null;
  let day = '';
  let run = 0;
  const count = () => {
    if (day) days.set(day, (days.get(day) || 0) + run);
  };
  for (const photo of photos) {
    const next = (photo.date || '').slice(0, 10);
    if (next !== head) {
      count();
      head = next;
      day = /^\d{4}-\d{2}-\d{2}$/.test(next) ? next : '';
      run = 0;
    }
    run += 1;
  }
  count();
  let best = '';
  for (const [day, count] of days) {
    const bestCount = days.get(best) || 0;
    if (count > bestCount || (count === bestCount && day < best)) best = day;
  }
  if (best) return best;
  const pad = (n) => String(n).padStart(2, '0');
  return `${today.getFullYear()}-${pad(today.getMonth() + 1)}-${pad(today.getDate())}`;
}

const trimSlashes = (path) => path.replace(/\/+$/, '') || '/';

// The recent destinations ("import-recent": source key → the kind folder its photos went to,
// ROOT/SESSION/RAW or ROOT/RAW) as choices of root and session folder, each once: those of
// the given sources first, then by name, newest dates first. A folder directly in the
// current root is that root with no session folder.
export function recentDestinations(recent, { root = '', sources = [], limit = 4 } = {}) {
  const current = typeof root === 'string' && root.startsWith('/') ? trimSlashes(root) : null;
  const wanted = new Set(sources);
  const byFolder = new Map();
  for (const [key, path] of Object.entries(recent || {})) {
    if (typeof path !== 'string' || !path.startsWith('/')) continue;
    const kindFolder = trimSlashes(path);
    if (kindFolder === '/') continue;
    const folder = parentOf(kindFolder);
    const choice =
      folder === current || folder === '/'
        ? { root: folder, session: '', folder }
        : { root: parentOf(folder), session: lastComponent(folder), folder };
    const mine = wanted.has(key.slice(0, key.lastIndexOf('|')));
    const known = byFolder.get(folder);
    if (!known) byFolder.set(folder, { ...choice, mine });
    else known.mine ||= mine;
  }
  return [...byFolder.values()]
    .sort((a, b) => Number(b.mine) - Number(a.mine) || b.folder.localeCompare(a.folder))
    .slice(0, limit)
    .map(({ root: r, session, folder }) => ({ root: r, session, folder }));
}
