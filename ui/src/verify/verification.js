// What a "verify-folder" job's progress says, in the page's words: its state, a headline, the
// counts, and the files of each kind of problem with their paths relative to the folder.
// Pure: no DOM.

import { formatCount } from '../format.js';
import { relativeTo } from '../paths.js';

export const manifestName = 'Tavrin校验清单.sha256';

// The kinds of result, in the order the page lists them; `problem` kinds make a warning.
export const resultKinds = [
  { key: 'changed', files: 'changedFiles', label: '内容已改变', problem: true },
  { key: 'missing', files: 'missingFiles', label: '缺失', problem: true },
  { key: 'unlisted', files: 'unlistedFiles', label: '不在校验清单中', problem: false },
];

// {state, headline, detail, groups: [{key, label, count, files, more, problem}], unreadable}
// state: 'running' | 'stopped' | 'intact' | 'damaged' | 'empty' (no manifest found).
export function verificationSummary(progress) {
  const result = progress.verification || {};
  const folder = progress.destination || '';
  const count = (key) => Number(result[key] || 0);
  const groups = resultKinds
    .filter((kind) => count(kind.key) > 0)
    .map((kind) => {
      const files = (result[kind.files] || []).map((path) => relativeTo(folder, path));
      return {
        key: kind.key,
        label: kind.label,
        problem: kind.problem,
        count: count(kind.key),
        files,
        more: Math.max(0, count(kind.key) - files.length),
      };
    });
  const unreadable = (progress.errors || []).length;
  const damaged = count('changed') + count('missing');
  const checked = `${formatCount(progress.done || 0)} / ${formatCount(progress.total || 0)} 张`;

  let state;
  let headline;
  if (progress.running) {
    state = 'running';
    headline = `正在复核 ${checked}`;
  } else if (progress.cancelled) {
    state = 'stopped';
    headline = `复核已停止，已核对 ${checked}`;
  } else if (count('manifests') === 0) {
    state = 'empty';
    headline = `没有找到校验清单（${manifestName}）`;
  } else if (damaged > 0 || unreadable > 0) {
    state = 'damaged';
    headline = '发现问题，请用备份恢复下列照片';
  } else {
    state = 'intact';
    headline = `全部完好：${formatCount(count('intact'))} 张照片与校验清单一致`;
  }

  const parts = [`完好 ${formatCount(count('intact'))} 张`];
  for (const kind of resultKinds) parts.push(`${kind.label} ${formatCount(count(kind.key))} 张`);
  if (unreadable) parts.push(`无法读取 ${formatCount(unreadable)} 项`);
  return { state, headline, detail: parts.join(' · '), groups, unreadable };
}

// An ended verification in one line beside its state: what was checked and the count of
// each kind found.
export function verificationBrief(progress) {
  const summary = verificationSummary(progress);
  const result = progress.verification || {};
  const lead =
    summary.state === 'stopped'
      ? `已核对 ${formatCount(progress.done || 0)} / ${formatCount(progress.total || 0)} 张`
      : summary.state === 'empty'
        ? ''
        : `完好 ${formatCount(Number(result.intact || 0))} 张`;
  const parts = [lead, ...summary.groups.map((group) => `${group.label} ${formatCount(group.count)} 张`)].filter(
    Boolean,
  );
  if (summary.unreadable) parts.push(`无法读取 ${formatCount(summary.unreadable)} 项`);
  return { parts, tone: summary.state === 'intact' ? 'ok' : 'warn' };
}
