// Small helpers for views: elements built from data with textContent, never from HTML text.
// Every text and title set through them shows characters that would reorder or hide what
// follows (visible_text.js): file names and paths read as they are stored.

import { visibleText } from './visible_text.js';

// el('button', {className: 'x', text: '开始', on: {click}}, child, 'text', …)
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'text') node.textContent = visibleText(value);
    else if (key === 'title') node.title = visibleText(value);
    else if (key === 'className') node.className = value;
    else if (key === 'on') for (const [event, handler] of Object.entries(value)) node.addEventListener(event, handler);
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'style') Object.assign(node.style, value);
    else if (key in node && typeof value !== 'string') node[key] = value;
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(visibleText(child)));
  }
}

export function clear(node) {
  while (node.firstChild) node.firstChild.remove();
}

export function setText(node, text) {
  const shown = visibleText(text);
  if (node.textContent !== shown) node.textContent = shown;
}

// A title (tooltip) that reads as stored, like the texts.
export function setTitle(node, text) {
  node.title = visibleText(text);
}

// A labelled field with a place for its refusal under it. `holder` is what goes into the
// field when the control sits beside something (a row with a button).
export function field(label, control, hint, holder = control) {
  const id = control.id || `f-${Math.random().toString(36).slice(2, 9)}`;
  control.id = id;
  const message = el('div', { className: 'field-message', role: 'alert', id: `${id}-message` });
  control.setAttribute('aria-describedby', message.id);
  const wrapper = el(
    'div',
    { className: 'field' },
    el('label', { htmlFor: id, text: label }),
    holder,
    hint ? el('div', { className: 'field-hint', text: hint }) : null,
    message,
  );
  return { wrapper, control, message };
}

export function showFieldMessage(fieldParts, text) {
  setText(fieldParts.message, text || '');
  fieldParts.wrapper.classList.toggle('has-problem', Boolean(text));
  if (text) fieldParts.control.setAttribute('aria-invalid', 'true');
  else fieldParts.control.removeAttribute('aria-invalid');
}
