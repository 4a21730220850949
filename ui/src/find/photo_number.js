// The photo number a file name carries: "IMG_1234.JPG", "DSC01234.ARW", "_MG_1234.CR3" and
// "5D4A1234.CR3" carry 1234. Used both to read file names in a number list and to match
// photos, so a name typed into a list always finds the file of that name.

// A name's extension: the text after its last ".", up to five letters or digits.
export function stemOf(name) {
  return String(name).replace(/\.[A-Za-z0-9]{1,5}$/, '');
}

function stripZeros(digits) {
  const stripped = digits.replace(/^0+/, '');
  return stripped === '' ? '0' : stripped;
}

// The digit runs of a name's stem that can be its number: runs of three or more digits, or
// every run when none is that long ("photo_15"). Short runs beside a long one are copy marks
// ("IMG_1234-2", "IMG_1234 (1)") or parts of a custom prefix ("5D4A1234").
function numberRuns(name) {
  const runs = stemOf(name).match(/\d+/g) ?? [];
  const long = runs.filter((run) => run.length >= 3);
  return long.length > 0 ? long : runs;
}

// The number of a file name written in a list: the last candidate run, as written (leading
// zeros kept), or null when the name has no digits.
export function photoNumberInName(name) {
  const runs = numberRuns(name);
  return runs.length > 0 ? runs[runs.length - 1] : null;
}

// Every number key (leading zeros dropped) a photo's name carries, for matching.
export function photoNumberKeys(name) {
  return [...new Set(numberRuns(name).map(stripZeros))];
}
