// What a running scan has done, from the "scan-status" replies seen so far. Pure.
//
// The native count rises while the folders are walked, then starts again from 1 while each
// photo's capture data and tags are read. A count below the highest seen marks that second
// phase, whose total is the number of photos the walk found.

export function initialScanState() {
  return { phase: 'walk', found: 0, read: 0, current: '' };
}

export function nextScanState(state, status) {
  const count = status.count ?? 0;
  const current = status.current ?? '';
  if (state.phase === 'walk') {
    if (count < state.found) return { phase: 'read', found: state.found, read: count, current };
    return { phase: 'walk', found: count, read: 0, current };
  }
  return { phase: 'read', found: state.found, read: Math.max(state.read, Math.min(count, state.found)), current };
}

// A text for the progress line, and the bar's fraction (null: no total known yet).
export function describeScan(state) {
  if (state.phase === 'walk') return { text: `正在查找照片… 已找到 ${state.found} 张`, fraction: null };
  const fraction = state.found > 0 ? state.read / state.found : null;
  return { text: `正在读取拍摄信息 ${state.read} / ${state.found}`, fraction };
}
