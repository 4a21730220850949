// The one door to the native side: commands as promises, and the events it calls into the
// page. A refusal arrives as an Error whose message is the native side's text, unchanged,
// to be shown to the user as it is.

const handlers = { volumeMounted: new Set(), drop: new Set(), dragHover: new Set(), dragClear: new Set() };

export function available() {
  return Boolean(window.webkit?.messageHandlers?.native);
}

export async function call(command, args = {}) {
  const native = window.webkit?.messageHandlers?.native;
  if (!native) throw new Error('界面未连接到 Tavrin 程序');
  try {
    return await native.postMessage({ ...args, command });
  } catch (error) {
    throw new Error(typeof error === 'string' ? error : error?.message || String(error));
  }
}

// Subscribes to a native event; answers a function that unsubscribes.
export function on(event, handler) {
  handlers[event].add(handler);
  return () => handlers[event].delete(handler);
}

function emit(event, ...args) {
  for (const handler of handlers[event]) {
    try {
      handler(...args);
    } catch (error) {
      console.error(error);
    }
  }
}

// The functions the native side calls. Installed once, before the page says it is ready.
export function installNativeEvents() {
  window.volumeMounted = (path) => emit('volumeMounted', String(path));
  window.nativeDragHover = (x, y) => emit('dragHover', x, y);
  window.nativeDragClear = () => emit('dragClear');
  window.nativeDrop = (paths, x, y) => emit('drop', Array.isArray(paths) ? paths.map(String) : [], x, y);
}
