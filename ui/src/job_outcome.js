// What an ended copy job did with each of its photos. Pure.

// Splits an ended job's photos into verified and failed paths. The job works through its
// photos in order, so the first `done` were finished; of those, the ones named at the start
// of an error line ("NAME：…") failed. A name shared by two photos fails both: when in
// doubt a photo is not counted as safe. `undecodable` are the verified photos whose copies
// did not decode whole (the card's file is damaged). With a backup destination
// (`progress.backup`), `backup` splits the photos the same way by the backup's own count and
// failures.
export function jobOutcome(files, progress) {
  const split = (doneCount, errorLines) => {
    const verified = [];
    const failed = [];
    const notReached = [];
    const failedName = (name) => errorLines.some((line) => line.startsWith(`${name}：`));
    const done = progress.running ? 0 : Math.min(doneCount, files.length);
    files.forEach((photo, index) => {
      if (index >= done) notReached.push(photo.path);
      else if (failedName(photo.name)) failed.push(photo.path);
      else verified.push(photo.path);
    });
    return { verified, failed, notReached };
  };
  const outcome = split(progress.done, progress.errors || []);
  outcome.undecodable = progress.running ? [] : progress.undecodable || [];
  if (progress.backup)
    outcome.backup = {
      ...split(progress.backup.done, progress.backup.errors || []),
      folder: progress.backup.destination,
    };
  return outcome;
}
