// A path shown in one line, cut at its start when too long ("…/shoot/RAW"). The box runs
// right to left so the cut falls on the left; the path itself sits in a left-to-right span,
// or its leading "/" would be drawn at the end.

import { clear, el, setTitle } from './dom.js';

export function showPath(node, path, emptyText) {
  clear(node);
  node.classList.toggle('unset', !path);
  setTitle(node, path || '');
  node.append(path ? el('span', { dir: 'ltr', text: path }) : el('span', { text: emptyText }));
}
