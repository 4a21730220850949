// What an ended copy job did with each of its photos. Pure.

// Splits an ended job's photos into verified and failed paths. The job works through its
// photos in order, so the first `done` were finished; of those, the ones named at the start
// of an error line ("NAME：…") failed. A name shared by two photos fails both: when in
// doubt a photo is not counted as safe. `undecodable` are the verified photos whose copies
// did not decode whole (the card's file is damaged).
export function jobOutcome(files, progress) {
  const verified = [];
  const failed = [];
  const notReached = [];
  const errorLines = progress.errors || [];
  const failedName = (name) => errorLines.some((line) => line.startsWith(`${name}：`));
  const done = progress.running ? 0 : Math.min(progress.done, files.length);
  files.forEach((photo, index) => {
    if (index >= done) notReached.push(photo.path);
    else if (failedName(photo.name)) failed.push(photo.path);
    else verified.push(photo.path);
  });
  const undecodable = progress.running ? [] : progress.undecodable || [];
  return { verified, failed, notReached, undecodable };
}
