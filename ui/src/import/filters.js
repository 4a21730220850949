// Filters of the photo list and the summary of a source. Pure.

export const emptyFilter = Object.freeze({ kind: 'all', rating: 0, label: 'all', camera: 'all', imported: 'all' });

// kind: "all" | "RAW" | "JPG"; rating: minimum stars (0 = any, -1 = unrated only);
// label: "all" | "none" | a label text; camera: "all" | a camera text ("" = unknown camera);
// imported: "all" | "yes" | "no", as `isImported(photo)` says.
export function matchesFilter(photo, filter, isImported = () => false) {
  if (filter.kind !== 'all' && photo.kind !== filter.kind) return false;
  const rating = photo.rating ?? 0;
  if (filter.rating === -1 ? rating !== 0 : rating < filter.rating) return false;
  if (filter.label === 'none' ? Boolean(photo.colorLabel) : filter.label !== 'all' && photo.colorLabel !== filter.label)
    return false;
  if (filter.camera !== 'all' && photo.camera !== filter.camera) return false;
  if (filter.imported !== undefined && filter.imported !== 'all' && isImported(photo) !== (filter.imported === 'yes'))
    return false;
  return true;
}

export function filterPhotos(photos, filter, isImported) {
  const any = (value) => value === undefined || value === 'all';
  if (any(filter.kind) && filter.rating === 0 && any(filter.label) && any(filter.camera) && any(filter.imported))
    return photos;
  return photos.filter((photo) => matchesFilter(photo, filter, isImported));
}

// Counts, sizes, date range and the choices the filters offer, in one pass. Photos of one
// body come in runs, so a camera's count is added to the map once per run, not per photo.
export function summarize(photos) {
  let raw = 0;
  let bytes = 0;
  let first = '';
  let last = '';
  const cameras = new Map();
  const labels = new Map();
  const ratings = [0, 0, 0, 0, 0, 0];
  let camera = null;
  let run = 0;
  for (const photo of photos) {
    if (photo.kind === 'RAW') raw += 1;
    bytes += photo.bytes || 0;
    const date = photo.date;
    if (date) {
      if (first === '' || date < first) first = date;
      if (last === '' || date > last) last = date;
    }
    if (run === 0 || photo.camera !== camera) {
      if (run) cameras.set(camera, (cameras.get(camera) || 0) + run);
      camera = photo.camera;
      run = 0;
    }
    run += 1;
    if (photo.colorLabel) labels.set(photo.colorLabel, (labels.get(photo.colorLabel) || 0) + 1);
    const rating = photo.rating;
    ratings[rating ? Math.min(5, Math.max(0, rating)) : 0] += 1;
  }
  if (run) cameras.set(camera, (cameras.get(camera) || 0) + run);
  return finish({ count: photos.length, raw, jpg: photos.length - raw, bytes, first, last, ratings }, cameras, labels);
}

// The summary of several lists from theirs, without another pass over their photos.
export function mergeSummaries(summaries) {
  const total = { count: 0, raw: 0, jpg: 0, bytes: 0, first: '', last: '', ratings: [0, 0, 0, 0, 0, 0] };
  const cameras = new Map();
  const labels = new Map();
  for (const s of summaries) {
    for (const key of ['count', 'raw', 'jpg', 'bytes']) total[key] += s[key];
    if (s.first && (total.first === '' || s.first < total.first)) total.first = s.first;
    if (s.last && (total.last === '' || s.last > total.last)) total.last = s.last;
    s.ratings.forEach((n, stars) => {
      total.ratings[stars] += n;
    });
    for (const { camera, count } of s.cameras) cameras.set(camera, (cameras.get(camera) || 0) + count);
    for (const { label, count } of s.labels) labels.set(label, (labels.get(label) || 0) + count);
  }
  return finish(total, cameras, labels);
}

function finish(totals, cameras, labels) {
  const byCount = (a, b) => b[1] - a[1] || String(a[0]).localeCompare(String(b[0]));
  return {
    ...totals,
    cameras: [...cameras.entries()].sort(byCount).map(([camera, count]) => ({ camera, count })),
    labels: [...labels.entries()].sort(byCount).map(([label, count]) => ({ label, count })),
  };
}

// "2024-05-01 09:12 – 18:40", or across days "2024-05-01 – 2024-05-02".
export function dateRangeText(first, last) {
  if (!first) return '';
  const day = (text) => text.slice(0, 10);
  const time = (text) => text.slice(11, 16);
  if (day(first) !== day(last)) return `${day(first)} – ${day(last)}`;
  if (time(first) && time(last) && time(first) !== time(last)) return `${day(first)} ${time(first)}–${time(last)}`;
  return time(first) ? `${day(first)} ${time(first)}` : day(first);
}

// The name of a colour label as a Chinese photographer reads it; other labels stay as stored.
const labelNames = new Map([
  ['red', '红'],
  ['yellow', '黄'],
  ['green', '绿'],
  ['blue', '蓝'],
  ['purple', '紫'],
  ['rot', '红'],
  ['gelb', '黄'],
  ['grün', '绿'],
  ['blau', '蓝'],
  ['lila', '紫'],
  ['红色', '红'],
  ['黄色', '黄'],
  ['绿色', '绿'],
  ['蓝色', '蓝'],
  ['紫色', '紫'],
]);

export function labelName(label) {
  return labelNames.get(String(label).toLowerCase()) || label;
}

export const labelColours = { 红: '#d0524a', 黄: '#d8b23c', 绿: '#5fa55a', 蓝: '#4f86c6', 紫: '#9064b8' };
