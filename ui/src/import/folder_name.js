// The folder-name rules the native side applies, checked as the user types. Pure.

const forbidden = /[\\/:*?"<>|\n\r\0]/;
const control = /[\u0000-\u001f\u007f]/;

const segmenter =
  typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter('zh', { granularity: 'grapheme' }) : null;

// User-perceived characters, as the native limits count them.
export function characterCount(text) {
  if (!segmenter) return [...text].length;
  let n = 0;
  for (const _ of segmenter.segment(text)) n += 1;
  return n;
}

// A RAW or JPG folder name, or a session folder: the rules of "save-import-folder-name".
// Answers null when valid, else the native side's own refusal text.
export function folderNameProblem(name) {
  if (typeof name !== 'string' || name === '') return '请输入有效文件夹名称';
  if (characterCount(name) > 100) return '请输入有效文件夹名称';
  if (name === '.' || name === '..') return '请输入有效文件夹名称';
  if (forbidden.test(name) || control.test(name)) return '请输入有效文件夹名称';
  if (name.endsWith(' ') || name.endsWith('.')) return '请输入有效文件夹名称';
  return null;
}
