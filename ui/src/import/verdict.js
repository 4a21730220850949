// Whether a card may be formatted (可以格式化), and on what evidence. Pure.
//
// This is the one place that decides it. `cardVerdict` gathers every reason to withhold the
// word as a hold, {kind, names, paths}, in a fixed order (`holdKinds`); the card may be
// formatted only when it holds photos and no hold stands. `verdictText` says each hold in
// words, and the evidence of a card that may be formatted: the folders holding its verified
// copies and when they were verified, and a plainly worded line when the card's latest job
// failed. With a backup root set, what the backup lacks is said, and with two copies required
// it is a hold of its own. A new check adds its kind to `holdKinds`, gathers it in
// `cardVerdict` and words it in `holdText`; where the photographer can settle it with one
// action, import_view's `verdictActions` offers it.

// Ledger of what this page has seen, per photo path: where and when it was verified, failed,
// matched only by its image, or did not decode whole; and per source root its latest job.
export class ImportLedger {
  constructor() {
    this.verified = new Map(); // path → {place, at}
    this.failed = new Set();
    this.imageOnly = new Map(); // path → the copy whose image matched while its bytes differ
    this.undecodable = new Set(); // verified, but the copy did not decode whole
    this.seen = new Set(); // undecodable photos the photographer has looked at
    this.sidecars = new Set(); // sidecar paths imported beside their photos
    this.leftAlone = new Set(); // left-behind paths the photographer chose not to import
    this.latest = new Map(); // source root → {place, at, failed, notReached, gone, cancelled}
    // The same for the copies in backup destinations, the second disk.
    this.backupVerified = new Map(); // path → {place, at}
    this.backupFailed = new Set();
  }

  // The photographer has seen these damaged photos: they no longer hold the card back.
  acknowledge(paths) {
    for (const path of paths) if (this.undecodable.has(path)) this.seen.add(path);
  }

  // The photographer leaves these files on the card on purpose.
  leave(paths) {
    for (const path of paths) this.leftAlone.add(path);
  }

  placesOf(root) {
    const places = new Set();
    for (const verified of [this.verified, this.backupVerified])
      for (const [path, { place }] of verified) if (path.startsWith(`${root}/`) && place) places.add(place);
    return [...places];
  }

  // An ended job's outcome (job_outcome.js). `place(path)` and `backupPlace(path)` name the
  // folders a photo's copies went into; `at` is when the job ended; `roots` the source roots
  // the job read.
  record(outcome, { place = () => '', backupPlace = () => '', at = 0, roots = [] } = {}) {
    mark(this.verified, this.failed, outcome, place, at);
    for (const path of outcome.verified) this.imageOnly.delete(path);
    if (outcome.backup) mark(this.backupVerified, this.backupFailed, outcome.backup, backupPlace, at);
    // Its image is safe, its file is not the card's: earlier evidence may be that very copy.
    for (const { source, copy } of outcome.imageOnly || []) {
      this.verified.delete(source);
      this.imageOnly.set(source, copy);
    }
    for (const path of outcome.undecodable || []) this.undecodable.add(path);
    for (const path of outcome.sidecars || []) this.sidecars.add(path);
    for (const root of roots) {
      const mine = (path) => path.startsWith(`${root}/`);
      this.latest.set(root, {
        place: [...new Set(outcome.verified.filter(mine).map(place))].join('、'),
        at,
        failed: outcome.failed.filter(mine).length,
        notReached: outcome.notReached.filter(mine).length,
        gone: outcome.gone === root,
        cancelled: Boolean(outcome.cancelled),
      });
    }
  }
}

function mark(verified, failed, outcome, place, at) {
  for (const path of outcome.verified) {
    verified.set(path, { place: place(path), at });
    failed.delete(path);
  }
  for (const path of outcome.failed) {
    if (!verified.has(path)) failed.add(path);
  }
}

export const holdKinds = ['failed', 'damaged', 'imageOnly', 'missing', 'sidecars', 'others', 'backup'];

// The verdict for one card. `leftBehind`: the files the card holds that an import does not
// take ("left-behind": {path, kind, photo}); `root`: the card's folder, for its latest job.
// missing, failed, damaged, imageOnly and others hold names in the card's order, the matching
// *Paths their paths; places the folders holding its verified copies.
//
// With a backup root set (`backup.set`), `backup` says which photos have no verified copy in a
// backup destination (missing, failed); with `backup.required` (the switch
// 需要两处校验副本才显示可以格式化) a card is ok only when each photo is verified in both.
export function cardVerdict(cardPhotos, ledger, { leftBehind = [], root = '', backup = {} } = {}) {
  const holds = Object.fromEntries(holdKinds.map((kind) => [kind, { kind, names: [], paths: [] }]));
  const add = (kind, path, name = path.slice(path.lastIndexOf('/') + 1)) => {
    holds[kind].names.push(name);
    holds[kind].paths.push(path);
  };
  const places = new Map();
  const addPlace = (verified) => {
    const place = places.get(verified.place) || { place: verified.place, count: 0, at: 0 };
    place.count += 1;
    place.at = Math.max(place.at, verified.at);
    places.set(verified.place, place);
  };
  for (const photo of cardPhotos) {
    const verified = ledger.verified.get(photo.path);
    if (ledger.failed.has(photo.path)) add('failed', photo.path, photo.name);
    else if (ledger.imageOnly.has(photo.path)) add('imageOnly', photo.path, photo.name);
    else if (!verified) add('missing', photo.path, photo.name);
    else if (ledger.undecodable.has(photo.path) && !ledger.seen.has(photo.path)) add('damaged', photo.path, photo.name);
    if (verified) addPlace(verified);
    // The backup's copies are evidence too, named beside the main ones.
    if (backup.set && ledger.backupVerified.has(photo.path)) addPlace(ledger.backupVerified.get(photo.path));
  }
  for (const file of leftBehind) {
    if (ledger.leftAlone.has(file.path)) continue;
    if (file.kind === 'sidecar') {
      if (!ledger.sidecars.has(file.path)) add('sidecars', file.path);
    } else add('others', file.path);
  }
  let copies = null;
  if (backup.set) {
    copies = { missing: [], failed: [], required: Boolean(backup.required) };
    for (const photo of cardPhotos) {
      if (ledger.backupFailed.has(photo.path)) copies.failed.push(photo.name);
      else if (!ledger.backupVerified.has(photo.path)) copies.missing.push(photo.name);
    }
    copies.complete = copies.missing.length === 0 && copies.failed.length === 0;
    if (copies.required && !copies.complete)
      holds.backup = { kind: 'backup', names: [...copies.failed, ...copies.missing], paths: [], copies };
  }
  const standing = holdKinds.map((kind) => holds[kind]).filter((hold) => hold.names.length);
  const latest = ledger.latest.get(root) || null;
  const by = (kind) => holds[kind].names;
  return {
    ok: cardPhotos.length > 0 && standing.length === 0,
    holds: standing,
    total: cardPhotos.length,
    places: [...places.values()].filter((place) => place.place),
    latest: latest && (latest.failed || latest.notReached || latest.gone || latest.cancelled) ? latest : null,
    missing: by('missing'),
    failed: by('failed'),
    damaged: by('damaged'),
    damagedPaths: holds.damaged.paths,
    imageOnly: by('imageOnly'),
    imageOnlyPaths: holds.imageOnly.paths,
    sidecars: by('sidecars'),
    sidecarPaths: holds.sidecars.paths,
    others: by('others'),
    otherPaths: holds.others.paths,
    ...(copies ? { backup: copies } : {}),
  };
}

// "14:05" today, "1月3日 14:05" another day.
function when(at, now = Date.now()) {
  if (!at) return '';
  const date = new Date(at);
  const clock = `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
  return new Date(now).toDateString() === date.toDateString()
    ? clock
    : `${date.getMonth() + 1}月${date.getDate()}日 ${clock}`;
}

// What the card's latest job left undone, in plain words; '' when it ended well.
function latestText(latest, now) {
  if (!latest) return '';
  const where = latest.place ? `到 ${latest.place}` : '';
  const what = latest.gone ? '因存储卡被拔出而中断' : latest.cancelled ? '被停止' : '有失败';
  const counts = [latest.failed && `失败 ${latest.failed} 张`, latest.notReached && `未完成 ${latest.notReached} 张`]
    .filter(Boolean)
    .join('、');
  return `最近一次导入（${[where, when(latest.at, now)].filter(Boolean).join('，')}）${what}${counts ? `：${counts}` : ''}`;
}

// What the backup lacks, said whether or not it holds the card back.
function backupText(copies, list) {
  const parts = [];
  if (copies && !copies.complete) {
    if (copies.failed.length) parts.push(`备份中 ${copies.failed.length} 张复制失败：${list(copies.failed)}`);
    if (copies.missing.length) parts.push(`备份中 ${copies.missing.length} 张尚未校验：${list(copies.missing)}`);
  }
  return parts.join('；');
}

function holdText(hold, list) {
  const n = hold.names.length;
  switch (hold.kind) {
    case 'backup':
      return [`备份不完整：${backupText(hold.copies, list)}`, '备份不完整'];
    case 'failed':
      return [`${n} 张复制失败：${list(hold.names)}`, `${n} 张复制失败`];
    case 'damaged':
      return [`${n} 张无法完整解码，存储卡上的文件可能已损坏，请先查看：${list(hold.names)}`, `${n} 张无法完整解码`];
    case 'imageOnly':
      return [
        `${n} 张的画面与目标文件夹里的副本一致，但文件与卡上不同（副本在导入后被改动或损坏），卡上的原文件还没有保存：${list(hold.names)}`,
        `${n} 张副本与卡上文件不同`,
      ];
    case 'missing':
      return [`${n} 张尚未导入：${list(hold.names)}`, `${n} 张尚未导入`];
    case 'sidecars':
      return [`卡上有 ${n} 个 XMP 附属文件（星级、标签）尚未导入：${list(hold.names, '个')}`, `${n} 个 XMP 未导入`];
    default:
      return [
        `卡上另有 ${n} 个文件不在导入范围内（视频、录音、缩略图等），格式化会丢失，请另行备份或确认不需要：${list(hold.names, '个')}`,
        `另有 ${n} 个文件留在卡上`,
      ];
  }
}

// The verdict as the page says it, with at most `shown` names: a headline, the detail, and a
// summary short enough for a badge's line.
export function verdictText(verdict, shown = 8, now = Date.now()) {
  const latest = latestText(verdict.latest, now);
  const list = (names, unit = '张') =>
    names.slice(0, shown).join('、') + (names.length > shown ? ` 等 ${names.length} ${unit}` : '');
  const copies = verdict.backup;
  const lacking = backupText(copies, list);
  if (verdict.ok) {
    const where = verdict.places
      .map((place) => `${place.place}（${place.count} 张${place.at ? `，${when(place.at, now)} 校验` : ''}）`)
      .join('；');
    const both = copies?.complete;
    return {
      headline: '可以格式化',
      detail:
        `${verdict.total} 张照片都已校验并保存在目标文件夹${both ? '和备份文件夹' : ''}${where ? `：${where}` : ''}` +
        (lacking ? `；备份不完整：${lacking}` : '') +
        (latest ? `。${latest}，上面这些已校验的副本不受影响` : ''),
      summary: `${verdict.total} 张都已${both ? '在两处' : ''}校验保存` + (lacking ? ' · 备份不完整' : ''),
      // Said beside the badge as a line of its own: the evidence stands, the latest job did not.
      warning: latest ? '最近一次导入未完成，见详情' : '',
    };
  }
  if (verdict.total === 0)
    return { headline: '还不能格式化', detail: '这张卡没有扫描到照片', summary: '没有扫描到照片' };
  const parts = [];
  const counts = [];
  for (const hold of verdict.holds) {
    const [part, count] = holdText(hold, list);
    parts.push(part);
    counts.push(count);
  }
  if (latest) parts.unshift(latest);
  return { headline: '还不能格式化', detail: parts.join('；'), summary: counts.join(' · ') };
}
