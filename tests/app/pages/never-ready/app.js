// Starts, but never says it is ready.
window.__started = true;
