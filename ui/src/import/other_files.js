// Files on a card that an import does not copy but a photographer would miss after
// formatting: videos, sound, and photo formats outside RAW and JPG (HEIF, TIFF, PNG).
// Folders are walked through "folder-entries", which gives names only: a name without an
// extension is taken for a folder (a file without one fails to list and is skipped).

const kept = new Set([
  'mp4',
  'mov',
  'mts',
  'm2ts',
  'avi',
  'mxf',
  'crm',
  'braw',
  'r3d',
  'lrv',
  'insv',
  '360',
  'mkv',
  'wmv',
  'mpg',
  'mpeg',
  '3gp',
  'wav',
  'mp3',
  'aac',
  'm4a',
  'heic',
  'heif',
  'hif',
  'tif',
  'tiff',
  'png',
  'webp',
  'psd',
]);

export function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? '' : name.slice(dot + 1).toLowerCase();
}

// Whether a file of this name is one the import leaves behind and formatting would lose.
export function isLeftBehind(name) {
  return !name.startsWith('.') && kept.has(extensionOf(name));
}

// Walks `root` to `depth` levels, at most `budget` listings; answers the paths left behind.
export async function findLeftBehind(call, root, { depth = 4, budget = 300 } = {}) {
  const found = [];
  const queue = [[root, 0]];
  let listings = 0;
  while (queue.length && listings < budget) {
    const [folder, level] = queue.shift();
    listings += 1;
    let names;
    try {
      names = await call('folder-entries', { path: folder });
    } catch {
      continue; // a file without an extension, or a folder we may not read
    }
    for (const name of names) {
      if (name.startsWith('.')) continue;
      const path = `${folder.replace(/\/+$/, '')}/${name}`;
      if (isLeftBehind(name)) found.push(path);
      else if (extensionOf(name) === '' && level < depth) queue.push([path, level + 1]);
    }
  }
  return found;
}
