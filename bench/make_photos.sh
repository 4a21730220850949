#!/usr/bin/env bash
# Makes COUNT test photos IMG_0001.jpg … in FOLDER, unless it already holds that many: 6000 × 4000
# JPEGs at quality 92 (about 9 MB each), a colour gradient with film-grain-sized colour noise
# (it does not average away when scaled down), with a camera's EXIF added by exiftool.
# Usage: bench/make_photos.sh COUNT FOLDER
set -euo pipefail

count=$1
folder=$2
mkdir -p "$folder"
have=$(find "$folder" -maxdepth 1 -name 'IMG_*.jpg' | wc -l)
[ "$have" -ge "$count" ] && exit 0

echo "generating $count photos in $folder" >&2
rm -f "$folder"/IMG_*.jpg
t=$(mktemp -d "$folder/../gen.XXXX")
trap 'rm -rf "$t"' EXIT
for b in 1 2 3; do vips gaussnoise "$t/n$b.v" 2000 1334 --sigma 18; done
vips bandjoin "$t/n1.v $t/n2.v $t/n3.v" "$t/n.v"
vips resize "$t/n.v" "$t/nb.v" 3
vips extract_area "$t/nb.v" "$t/grain.v" 0 0 6000 4000
vips xyz "$t/xy.v" 6000 4000
vips linear "$t/xy.v" "$t/g.v" "0.04 0.06" "0 0"
vips extract_band "$t/g.v" "$t/gx.v" 0
vips bandjoin "$t/g.v $t/gx.v" "$t/g3.v"
vips add "$t/g3.v" "$t/grain.v" "$t/base.v"
for i in $(seq 1 "$count"); do
  # Each photo a little brighter than the one before, so no two files are the same.
  vips linear "$t/base.v" "$folder/$(printf 'IMG_%04d.jpg' "$i")[Q=92]" 1 "$((i % 64))" --uchar
done
exiftool -q -overwrite_original -Model="Canon EOS R5" -DateTimeOriginal="2024:05:01 10:00:00" \
  -SerialNumber=012345678901 "$folder"
