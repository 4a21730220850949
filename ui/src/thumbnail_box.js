// A thumbnail in a box of its own: the image once loaded, else a quiet placeholder naming the
// file's kind (with the reason as its title when none can be made). Redrawn only when that
// changes, so a refresh of the rows in view costs nothing.

import { clear, el } from './dom.js';

export function showThumbnail(box, thumbnails, path, kind) {
  const url = thumbnails.get(path);
  const error = thumbnails.error(path);
  const state = url ? 'image' : error !== undefined ? 'none' : 'wait';
  if (box.dataset.path === path && box.dataset.state === state) return;
  box.dataset.path = path;
  box.dataset.state = state;
  clear(box);
  if (url) box.append(el('img', { src: url, alt: '' }));
  else box.append(el('span', { className: 'thumb-kind', text: kind, title: error ?? '' }));
}
