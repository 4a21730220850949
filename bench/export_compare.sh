#!/usr/bin/env bash
# JPEG export beside the tools a photographer would use instead, on the same generated files in
# the same run: 6000 × 4000 JPEGs to a long edge of 2048 at quality 90, then the same under a
# 500 KB limit. Usage: bench/export_compare.sh [COUNT] [WORK_FOLDER]   (build first: build/)
set -euo pipefail

count=${1:-50}
work=${2:-/tmp/tavrin-export-bench}
here=$(cd "$(dirname "$0")/.." && pwd)
bench="${BUILD_DIR:-$here/build}/bench/export_bench"
convert=/usr/bin/convert  # ImageMagick itself, whatever else is first on PATH
limit=500000              # bytes; ImageMagick's 500KB is 512000
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }

mkdir -p "$work/in"
if [ "$(ls "$work/in" | wc -l)" -lt "$count" ]; then
  echo "generating $count photos in $work/in" >&2
  t=$(mktemp -d "$work/gen.XXXX")
  # A colour gradient with film-grain-sized colour noise: it does not average away at 2048.
  for b in 1 2 3; do vips gaussnoise "$t/n$b.v" 2000 1334 --sigma 18; done
  vips bandjoin "$t/n1.v $t/n2.v $t/n3.v" "$t/n.v"
  vips resize "$t/n.v" "$t/nb.v" 3
  vips extract_area "$t/nb.v" "$t/grain.v" 0 0 6000 4000
  vips xyz "$t/xy.v" 6000 4000
  vips linear "$t/xy.v" "$t/g.v" "0.04 0.06" "0 0"
  vips extract_band "$t/g.v" "$t/gx.v" 0
  vips bandjoin "$t/g.v $t/gx.v" "$t/g3.v"
  vips add "$t/g3.v" "$t/grain.v" "$t/base.v"
  for i in $(seq -w 1 "$count"); do
    vips linear "$t/base.v" "$work/in/IMG_$i.jpg[Q=92]" 1 "$((10#$i))" --uchar
  done
  exiftool -q -overwrite_original -Model="Canon EOS R5" -DateTimeOriginal="2024:05:01 10:00:00" \
    -SerialNumber=012345678901 "$work/in"
  rm -rf "$t"
fi
files=("$work/in"/IMG_*.jpg)
files=("${files[@]:0:$count}")

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc; }
largest() { find "$1" -maxdepth 1 -name '*.jpg' -printf '%s\n' | sort -n | tail -1; }
over() { find "$1" -maxdepth 1 -name '*.jpg' -size +"$2"c | wc -l; }
fresh() { rm -rf "$work/out/$1"; mkdir -p "$work/out/$1"; echo "$work/out/$1"; }

rows=()
row() { rows+=("$(printf '%-44s %8.2f %8.3f %10s %6s' "$1" "$2" "$(echo "$2 / ${#files[@]}" | bc -l)" "$3" "$4")"); }

out=$(fresh tavrin); s=$(now); "$bench" "$out" 2048 0.9 0 "${files[@]}" >/dev/null; e=$(now)
row "Tavrin export, long edge 2048, q 0.9" "$(seconds "$s" "$e")" "$(largest "$out")" "-"
out=$(fresh vipsthumbnail); s=$(now); vipsthumbnail -s 2048 -o "$out/%s.jpg[Q=90]" "${files[@]}"; e=$(now)
row "vipsthumbnail -s 2048 [Q=90]" "$(seconds "$s" "$e")" "$(largest "$out")" "-"
out=$(fresh magick); s=$(now)
for f in "${files[@]}"; do "$convert" "$f" -resize 2048x2048 -quality 90 "$out/$(basename "$f")"; done; e=$(now)
row "convert -resize 2048x2048 -quality 90" "$(seconds "$s" "$e")" "$(largest "$out")" "-"

out=$(fresh tavrin-limit); s=$(now); "$bench" "$out" 2048 0.9 "$limit" "${files[@]}" >/dev/null || true; e=$(now)
row "Tavrin export, same, limit 500000 bytes" "$(seconds "$s" "$e")" "$(largest "$out")" "$(over "$out" "$limit")"
out=$(fresh magick-limit); s=$(now)
for f in "${files[@]}"; do
  "$convert" "$f" -resize 2048x2048 -quality 90 -define jpeg:extent=500KB "$out/$(basename "$f")"
done; e=$(now)
row "convert ... -define jpeg:extent=500KB" "$(seconds "$s" "$e")" "$(largest "$out")" "$(over "$out" 512000)"

printf '%-44s %8s %8s %10s %6s\n' "$count files of 6000x4000" "seconds" "per file" "largest" "over"
printf '%s\n' "${rows[@]}"
