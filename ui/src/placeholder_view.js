// A screen that is not built yet: says so plainly.

import { el } from './dom.js';

export function showPlaceholder(container, title, text) {
  container.append(el('div', { className: 'view-head' }, el('h1', { text: title })), el('div', { className: 'empty' }, el('p', { text })));
}
