// Paths as the page shows and builds them: POSIX text, never resolved against the disk. Pure.

// The last name of a path ("/media/u/EOS_DIGITAL/" → "EOS_DIGITAL"); "" for "/".
export function lastComponent(path) {
  const trimmed = path.replace(/\/+$/, '');
  const slash = trimmed.lastIndexOf('/');
  return slash < 0 ? trimmed : trimmed.slice(slash + 1) || '/';
}

// The folder holding a path ("/a/b.JPG" → "/a"); "/" for a name directly in the root.
export function parentOf(path) {
  const slash = path.lastIndexOf('/');
  return slash <= 0 ? '/' : path.slice(0, slash);
}

export function joinPath(...parts) {
  const kept = parts.filter((part) => part !== '' && part !== undefined && part !== null);
  if (kept.length === 0) return '';
  const joined = kept.map((part, i) => (i === 0 ? part.replace(/\/+$/, '') : part.replace(/^\/+|\/+$/g, ''))).join('/');
  return joined === '' ? '/' : joined;
}

// `path` shown below `folder` ("RAW/IMG_1.CR3"); a path elsewhere is shown whole.
export function relativeTo(folder, path) {
  const prefix = folder.endsWith('/') ? folder : `${folder}/`;
  return path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

// Whether two folders are one, or one lies inside the other. Text only: links are not resolved.
export function pathsOverlap(a, b) {
  const x = a.replace(/\/+$/, '') || '/';
  const y = b.replace(/\/+$/, '') || '/';
  const inside = (inner, outer) => inner.startsWith(outer === '/' ? '/' : `${outer}/`);
  return x === y || inside(x, y) || inside(y, x);
}

// The last `count` names of a path, after "…/" when there are more ("…/照片/2024-05-01 婚礼"):
// a path cut at its start, where a box cannot show it whole.
export function pathTail(path, count = 2) {
  const names = path.split('/').filter((name) => name !== '');
  if (names.length <= count) return path;
  return `…/${names.slice(-count).join('/')}`;
}
