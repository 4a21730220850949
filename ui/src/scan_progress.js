// What a running scan has done, from the "scan-status" replies seen so far. Pure.
//
// The native count rises while the folders are walked, then starts again from 0 while each
// photo's capture data and tags are read. Once the walk is done the status carries its
// `total`, the number of photos the walk found: that total, never a count polled earlier,
// is the second phase's. (Without it, a count below the highest seen marks that phase.)

export function initialScanState() {
  return { phase: 'walk', found: 0, read: 0, current: '' };
}

export function nextScanState(state, status) {
  const count = status.count ?? 0;
  const current = status.current ?? '';
  if (Number.isInteger(status.total)) {
    const read = state.phase === 'read' && state.found === status.total ? Math.max(state.read, count) : count;
    return { phase: 'read', found: status.total, read: Math.min(read, status.total), current };
  }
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
