// What an ended copy job did with each of its photos. Pure.

// Splits an ended job's photos into verified and failed paths. The job works through its
// photos in order, so the first `done` were finished; of those, the ones named at the start
// of an error line ("NAME：…") failed. A name shared by two photos fails both: when in
// doubt a photo is not counted as safe. `undecodable` are the verified photos whose copies
// did not decode whole (the card's file is damaged); `imageOnly` ({source, copy}) the photos
// found only by their image in a copy whose bytes differ from the card's, which are not
// verified. With `sidecarsOf(path)` (a job that took sidecars along), `sidecars` are the
// sidecars of verified photos that no error line names. `gone`: the card that went away.
// With a backup destination (`progress.backup`), `backup` splits the photos the same way by
// the backup's own count and failures.
export function jobOutcome(files, progress, { sidecarsOf = null } = {}) {
  const imageOnly = progress.running ? [] : progress.imageOnly || [];
  const imageOnlySources = new Set(imageOnly.map((match) => match.source));
  const split = (doneCount, errorLines, sidecars = null) => {
    const verified = [];
    const failed = [];
    const notReached = [];
    const failedName = (name) => errorLines.some((line) => line.startsWith(`${name}：`));
    const done = progress.running ? 0 : Math.min(doneCount, files.length);
    files.forEach((photo, index) => {
      if (index >= done) notReached.push(photo.path);
      else if (failedName(photo.name)) failed.push(photo.path);
      else if (!imageOnlySources.has(photo.path)) {
        verified.push(photo.path);
        for (const sidecar of sidecars && sidecarsOf ? sidecarsOf(photo.path) : [])
          if (!failedName(sidecar.slice(sidecar.lastIndexOf('/') + 1))) sidecars.push(sidecar);
      }
    });
    return { verified, failed, notReached };
  };
  const sidecars = [];
  const outcome = split(progress.done, progress.errors || [], sidecars);
  outcome.undecodable = progress.running ? [] : progress.undecodable || [];
  outcome.imageOnly = imageOnly;
  outcome.sidecars = sidecars;
  outcome.gone = progress.sourceGone || '';
  outcome.cancelled = Boolean(progress.cancelled);
  if (progress.backup)
    outcome.backup = {
      ...split(progress.backup.done, progress.backup.errors || []),
      folder: progress.backup.destination,
    };
  return outcome;
}
