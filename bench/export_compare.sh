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

"$here/bench/make_photos.sh" "$count" "$work/in"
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
