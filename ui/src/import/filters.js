// Filters of the photo list and the summary of a source. Pure.

export const emptyFilter = Object.freeze({ kind: 'all', rating: 0, label: 'all', camera: 'all' });

// kind: "all" | "RAW" | "JPG"; rating: minimum stars (0 = any, -1 = unrated only);
// label: "all" | "none" | a label text; camera: "all" | a camera text ("" = unknown camera).
export function matchesFilter(photo, filter) {
  if (filter.kind !== 'all' && photo.kind !== filter.kind) return false;
  const rating = photo.rating ?? 0;
  if (filter.rating === -1 ? rating !== 0 : rating < filter.rating) return false;
  if (filter.label === 'none' ? Boolean(photo.colorLabel) : filter.label !== 'all' && photo.colorLabel !== filter.label) return false;
  if (filter.camera !== 'all' && photo.camera !== filter.camera) return false;
  return true;
}

export function filterPhotos(photos, filter) {
  if (filter.kind === 'all' && filter.rating === 0 && filter.label === 'all' && filter.camera === 'all') return photos;
  return photos.filter((photo) => matchesFilter(photo, filter));
}

// Counts, sizes, date range and the choices the filters offer, in one pass.
export function summarize(photos) {
  let raw = 0;
  let jpg = 0;
  let bytes = 0;
  let first = '';
  let last = '';
  const cameras = new Map();
  const labels = new Map();
  const ratings = [0, 0, 0, 0, 0, 0];
  for (const photo of photos) {
    if (photo.kind === 'RAW') raw += 1;
    else jpg += 1;
    bytes += photo.bytes || 0;
    if (photo.date) {
      if (first === '' || photo.date < first) first = photo.date;
      if (last === '' || photo.date > last) last = photo.date;
    }
    cameras.set(photo.camera, (cameras.get(photo.camera) || 0) + 1);
    if (photo.colorLabel) labels.set(photo.colorLabel, (labels.get(photo.colorLabel) || 0) + 1);
    ratings[Math.min(5, Math.max(0, photo.rating ?? 0))] += 1;
  }
  const byCount = (a, b) => b[1] - a[1] || String(a[0]).localeCompare(String(b[0]));
  return {
    count: photos.length,
    raw,
    jpg,
    bytes,
    first,
    last,
    cameras: [...cameras.entries()].sort(byCount).map(([camera, count]) => ({ camera, count })),
    labels: [...labels.entries()].sort(byCount).map(([label, count]) => ({ label, count })),
    ratings,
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
  ['red', '红'], ['yellow', '黄'], ['green', '绿'], ['blue', '蓝'], ['purple', '紫'],
  ['rot', '红'], ['gelb', '黄'], ['grün', '绿'], ['blau', '蓝'], ['lila', '紫'],
  ['红色', '红'], ['黄色', '黄'], ['绿色', '绿'], ['蓝色', '蓝'], ['紫色', '紫'],
]);

export function labelName(label) {
  return labelNames.get(String(label).toLowerCase()) || label;
}

export const labelColours = { 红: '#d0524a', 黄: '#d8b23c', 绿: '#5fa55a', 蓝: '#4f86c6', 紫: '#9064b8' };
