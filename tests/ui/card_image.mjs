// A camera "card" for tests: an ext4 image holding a DCIM tree, mounted on a loop device
// (the kernel here has no FAT driver). Needs root, as CI has.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, copyFileSync, readdirSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';

// The extensions a scan lists: the engine's RAW set and the two JPG ones.
const photoExtensions = new Set(
  'arw sr2 srf cr2 cr3 crw nef nrw raf rw2 orf pef dng rwl raw 3fr fff iiq mos mrw erf x3f srw mef kdc dcr jpg jpeg'.split(
    ' ',
  ),
);
const isPhoto = (name) => photoExtensions.has(name.slice(name.lastIndexOf('.') + 1).toLowerCase());

// Fills `tree` with fixture photos: JPGs in DCIM/100TEST, RAWs in DCIM/101TEST, and
// `bigFiles` RAW-named files of random bytes first in order (a job slow enough to stop).
export function makeCardTree(tree, fixtures, { bigFiles = 0, bigBytes = 24 << 20 } = {}) {
  const jpgDir = join(tree, 'DCIM', '100TEST');
  const rawDir = join(tree, 'DCIM', '101TEST');
  mkdirSync(jpgDir, { recursive: true });
  mkdirSync(rawDir, { recursive: true });
  for (const name of readdirSync(join(fixtures, 'jpg')).filter(isPhoto))
    copyFileSync(join(fixtures, 'jpg', name), join(jpgDir, name));
  for (const name of readdirSync(join(fixtures, 'raw')).filter(isPhoto))
    copyFileSync(join(fixtures, 'raw', name), join(rawDir, name));
  for (let i = 1; i <= bigFiles; i += 1)
    writeFileSync(join(jpgDir, `AAA_${String(i).padStart(4, '0')}.CR3`), randomBytes(bigBytes));
}

// Why a test of loop-mounted cards with camera fixtures cannot run here, or false.
export function loopCardSkip(fixtures) {
  if (!fixtures || !existsSync(fixtures)) return 'no camera fixtures';
  return process.getuid?.() !== 0 ? 'needs root for the loop mount' : false;
}

export function makeImage(image, tree, megabytes) {
  execFileSync('truncate', ['-s', `${megabytes}M`, image]);
  execFileSync('mkfs.ext4', ['-q', '-F', '-L', 'TESTCARD', '-d', tree, image]);
}

export function mount(image, at) {
  mkdirSync(at, { recursive: true });
  execFileSync('mount', ['-o', 'loop,ro', image, at]);
}

export function unmount(at) {
  try {
    execFileSync('umount', ['-l', at]);
  } catch {
    // Already gone.
  }
}
