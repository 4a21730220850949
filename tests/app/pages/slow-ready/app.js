// A page that keeps the front-end contract and records what the native side tells it, for
// the tests to read back.
window.post = (message) => window.webkit.messageHandlers.native.postMessage(message);
window.__events = [];
const note = (event) => {
  window.__events.push(event);
  document.getElementById('events').textContent = JSON.stringify(window.__events);
};
window.volumeMounted = (path) => note({ kind: 'volume', path });
window.nativeDragHover = (x, y) => note({ kind: 'hover', x, y });
window.nativeDragClear = () => note({ kind: 'clear' });
window.nativeDrop = (paths, x, y) => note({ kind: 'drop', paths, x, y });
window.__ticks = 0;
setInterval(() => {
  window.__ticks += 1;
  document.getElementById('ticks').textContent = String(window.__ticks);
}, 50);
window.addEventListener('message', (event) => { window.__frameResult = event.data; });
// "</script>" inside the script must not end the inlined element.
window.__scriptEnd = '</script>';
// Ready only after a while, so that a card can be mounted while the page loads.
setTimeout(() => { window.__tavrinReady = true; }, 8000);
