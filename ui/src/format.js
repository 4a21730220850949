// Numbers, sizes and durations as the page shows them. Pure.

export function formatCount(n) {
  return Math.round(n).toLocaleString('en-US');
}

// Decimal units, as file managers on Linux and disk labels show them.
export function formatBytes(bytes) {
  if (!Number.isFinite(bytes) || bytes < 0) return '—';
  if (bytes < 1000) return `${Math.round(bytes)} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = -1;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const digits = value >= 100 ? 0 : 1;
  return `${value.toFixed(digits)} ${units[unit]}`;
}

export function formatSpeed(bytesPerSecond) {
  if (!Number.isFinite(bytesPerSecond) || bytesPerSecond <= 0) return '—';
  return `${formatBytes(bytesPerSecond)}/s`;
}

// A remaining time the eye reads at once: the two largest units, rounded up.
export function formatDuration(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '—';
  const s = Math.ceil(seconds);
  if (s < 60) return `${s} 秒`;
  if (s < 3600) {
    const m = Math.floor(s / 60);
    const rest = s % 60;
    return rest ? `${m} 分 ${rest} 秒` : `${m} 分`;
  }
  const h = Math.floor(s / 3600);
  const m = Math.ceil((s % 3600) / 60);
  if (m === 60) return `${h + 1} 小时`;
  return m ? `${h} 小时 ${m} 分` : `${h} 小时`;
}

// "2024-05-01 12:03:22" → "2024-05-01 12:03"; unknown dates stay empty.
export function formatCaptureTime(date) {
  if (!date) return '';
  const match = /^(\d{4}-\d{2}-\d{2})(?:[ T](\d{2}:\d{2}))?/.exec(date);
  if (!match) return date;
  return match[2] ? `${match[1]} ${match[2]}` : match[1];
}
