// Whether a card may be formatted: every photo the card holds is verified in a destination
// (and in a backup destination too, when the user asks for two copies). Pure.

// Ledger of what this page has seen verified or failed, per photo path, and where each
// source's photos were verified (the folders its jobs wrote into).
export class ImportLedger {
  constructor() {
    this.verified = new Set();
    this.failed = new Set();
    this.undecodable = new Set(); // verified, but the copy did not decode whole
    this.seen = new Set(); // undecodable photos the photographer has looked at
    this.places = new Map(); // source root → Set of folders
    // The same for the copies in backup destinations, the second disk.
    this.backupVerified = new Set();
    this.backupFailed = new Set();
  }

  // The photographer has seen these damaged photos: they no longer hold the card back.
  acknowledge(paths) {
    for (const path of paths) if (this.undecodable.has(path)) this.seen.add(path);
  }

  addPlace(root, folder) {
    if (!this.places.has(root)) this.places.set(root, new Set());
    this.places.get(root).add(folder);
  }

  placesOf(root) {
    return [...(this.places.get(root) ?? [])];
  }

  record(outcome) {
    mark(this.verified, this.failed, outcome);
    for (const path of outcome.undecodable || []) this.undecodable.add(path);
    if (outcome.backup) mark(this.backupVerified, this.backupFailed, outcome.backup);
  }
}

function mark(verified, failed, outcome) {
  for (const path of outcome.verified) {
    verified.add(path);
    failed.delete(path);
  }
  for (const path of outcome.failed) {
    if (!verified.has(path)) failed.add(path);
  }
}

// The verdict for one card: ok only when every photo is verified, none failed, none that did
// not decode whole waits to be seen, and the card holds nothing else an import leaves behind
// (videos and the like, `leftBehind` paths). missing, failed and damaged hold photo names, in
// the card's order; damagedPaths the paths of the damaged ones not yet seen.
//
// With a backup root set (`backup.set`), `backup` says which photos have no verified copy in a
// backup destination (missing, failed); with `backup.required` (the switch
// 需要两处校验副本才显示可以格式化) a card is ok only when each photo is verified in both.
export function cardVerdict(cardPhotos, ledger, leftBehind = [], backup = { set: false, required: false }) {
  const missing = [];
  const failed = [];
  const damaged = [];
  const damagedPaths = [];
  for (const photo of cardPhotos) {
    if (ledger.failed.has(photo.path)) failed.push(photo.name);
    else if (!ledger.verified.has(photo.path)) missing.push(photo.name);
    else if (ledger.undecodable.has(photo.path) && !ledger.seen.has(photo.path)) {
      damaged.push(photo.name);
      damagedPaths.push(photo.path);
    }
  }
  const others = leftBehind.map((path) => path.slice(path.lastIndexOf('/') + 1));
  const ok =
    cardPhotos.length > 0 && missing.length === 0 && failed.length === 0 && damaged.length === 0 && others.length === 0;
  const verdict = { ok, missing, failed, damaged, damagedPaths, others, total: cardPhotos.length };
  if (backup.set) {
    const copies = { missing: [], failed: [], required: Boolean(backup.required) };
    for (const photo of cardPhotos) {
      if (ledger.backupFailed.has(photo.path)) copies.failed.push(photo.name);
      else if (!ledger.backupVerified.has(photo.path)) copies.missing.push(photo.name);
    }
    copies.complete = copies.missing.length === 0 && copies.failed.length === 0;
    verdict.backup = copies;
    if (copies.required && !copies.complete) verdict.ok = false;
  }
  return verdict;
}

// The verdict as the page says it, with at most `shown` names: a headline, the detail, and a
// summary short enough for a badge's line.
export function verdictText(verdict, shown = 8) {
  const list = (names) => names.slice(0, shown).join('、') + (names.length > shown ? ` 等 ${names.length} 张` : '');
  const copies = verdict.backup;
  // What the backup lacks, said whether or not it holds the card back.
  const backupParts = [];
  if (copies && !copies.complete) {
    if (copies.failed.length) backupParts.push(`备份中 ${copies.failed.length} 张复制失败：${list(copies.failed)}`);
    if (copies.missing.length) backupParts.push(`备份中 ${copies.missing.length} 张尚未校验：${list(copies.missing)}`);
  }
  if (verdict.ok) {
    if (copies?.complete)
      return {
        headline: '可以格式化',
        detail: `${verdict.total} 张照片都已校验并保存在目标文件夹和备份文件夹`,
        summary: `${verdict.total} 张都已在两处校验保存`,
      };
    return {
      headline: '可以格式化',
      detail:
        `${verdict.total} 张照片都已校验并保存在目标文件夹` +
        (backupParts.length ? `；备份不完整：${backupParts.join('；')}` : ''),
      summary: `${verdict.total} 张都已校验保存` + (backupParts.length ? ' · 备份不完整' : ''),
    };
  }
  if (verdict.total === 0)
    return { headline: '还不能格式化', detail: '这张卡没有扫描到照片', summary: '没有扫描到照片' };
  const parts = [];
  const counts = [];
  if (verdict.failed.length) {
    parts.push(`${verdict.failed.length} 张复制失败：${list(verdict.failed)}`);
    counts.push(`${verdict.failed.length} 张复制失败`);
  }
  if (verdict.damaged?.length) {
    parts.push(
      `${verdict.damaged.length} 张无法完整解码，存储卡上的文件可能已损坏，请先查看：${list(verdict.damaged)}`,
    );
    counts.push(`${verdict.damaged.length} 张无法完整解码`);
  }
  if (verdict.missing.length) {
    parts.push(`${verdict.missing.length} 张尚未导入：${list(verdict.missing)}`);
    counts.push(`${verdict.missing.length} 张尚未导入`);
  }
  if (verdict.others?.length) {
    parts.push(
      `卡上另有 ${verdict.others.length} 个视频等文件不在导入范围内，请另行备份：${list(verdict.others).replace(/张$/, '个')}`,
    );
    counts.push(`另有 ${verdict.others.length} 个视频等文件`);
  }
  if (copies?.required && backupParts.length) {
    parts.push(`备份不完整：${backupParts.join('；')}`);
    counts.push('备份不完整');
  }
  return { headline: '还不能格式化', detail: parts.join('；'), summary: counts.join(' · ') };
}
