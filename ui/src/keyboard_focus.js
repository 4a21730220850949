// Marks the page while the keyboard is in use (data-input="keys" on the root), from the first
// key press until the pointer is used again, so the focused control is drawn with its ring
// whatever moved the focus there: a click followed by keys, a script, a dialog.

const modifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

export function trackKeyboardFocus(root = document.documentElement) {
  document.addEventListener(
    'keydown',
    (event) => {
      if (!modifiers.has(event.key)) root.dataset.input = 'keys';
    },
    true,
  );
  document.addEventListener('pointerdown', () => delete root.dataset.input, true);
}
