// The comparison list saved by "compare-export": one line per listed file, with its name, its
// side, its folder, its size and what is missing. Pure.

import { parentOf } from '../paths.js';

const header = ['文件名', '所在一侧', '文件夹', '大小（字节）', '情况'];

// RFC 4180 quoting. A field that a spreadsheet would run as a formula (a file name beginning
// with "=", "+", "-" or "@") is written with a leading apostrophe, so opening the list never
// runs what a file name says.
function field(value) {
  let text = String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export const problemTexts = {
  rawMissing: '缺少 JPG',
  jpgMissing: '缺少 RAW',
  ambiguous: '同名文件不止一个',
};

// The rows of a report (a DirectoryCompareReport), in the report's order: RAW without JPG,
// JPG without RAW, then the ambiguous files.
export function compareRows(report) {
  const rows = [];
  for (const list of ['rawMissing', 'jpgMissing', 'ambiguous'])
    for (const item of report[list] ?? []) rows.push({ item, list, problem: problemTexts[list] });
  return rows;
}

// The CSV text: UTF-8 with a byte-order mark (spreadsheet programs need it to read Chinese),
// CRLF line ends, a header line.
export function compareListCsv(report, rows = compareRows(report)) {
  const lines = [header.map(field).join(',')];
  for (const { item, problem } of rows)
    lines.push([item.name, item.kind, parentOf(item.path), item.bytes, problem].map(field).join(','));
  return `\uFEFF${lines.join('\r\n')}\r\n`;
}

// A comparison item as the `Photo` record the comparison actions take back: every required
// key, with the compared root as `sourceRoot` and the item's path inside it.
export function itemAsPhoto(item, report) {
  return {
    path: item.path,
    name: item.name,
    kind: item.kind,
    date: '',
    camera: '',
    bytes: item.bytes,
    sourceRoot: item.kind === 'RAW' ? report.rawRoot : report.jpgRoot,
    relativePath: item.relativePath,
  };
}

// The folders the chosen files lie in, with how many of them each holds, most first: the
// trash confirmation names them.
export function foldersOf(items) {
  const counts = new Map();
  for (const item of items) {
    const folder = parentOf(item.path);
    counts.set(folder, (counts.get(folder) ?? 0) + 1);
  }
  return [...counts]
    .map(([folder, count]) => ({ folder, count }))
    .sort((a, b) => b.count - a.count || (a.folder < b.folder ? -1 : 1));
}

// The report after a trash: the moved files taken out of its lists. A file whose move failed
// ("path：reason" in `errors`) stays.
export function withoutTrashed(report, tried, errors) {
  const failed = new Set(
    tried.filter((item) => errors.some((e) => e.startsWith(`${item.path}：`))).map((item) => item.path),
  );
  const gone = new Set(tried.map((item) => item.path).filter((path) => !failed.has(path)));
  const keep = (list) => (list ?? []).filter((item) => !gone.has(item.path));
  return {
    ...report,
    rawMissing: keep(report.rawMissing),
    jpgMissing: keep(report.jpgMissing),
    ambiguous: keep(report.ambiguous),
    trashedCount: gone.size,
  };
}
