#!/bin/bash
# pdf417decode on batches: files per second for 1000 small pictures with
# -j 1 and -j 2, and a 2000-page TIFF with -j 2 against -j 1. Best of three
# runs each (wall-clock time); the load average is printed first, since other
# work on the machine skews the ratio.
#   bench/cli/batch_bench.sh [PDF417DECODE]   (default build/cli/pdf417decode)
# Needs ImageMagick (convert) for the multi-page TIFF.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$here/build/cli/pdf417decode}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1000 small pictures: the zint fixtures and examples in turn.
sources=("$here"/tests/fixtures/cli/{eci_utf8,eci_sjis,eci_8859_5,init,macro_a_1of2,macro_b_2of3}.png
         "$here"/examples/{boarding_pass,id_card}.png)
mkdir "$work/small"
for i in $(seq 0 999); do
  cp "${sources[$((i % ${#sources[@]}))]}" "$work/small/$(printf %04d "$i").png"
done
# 2000 pages of one symbol, Group 4 compressed.
convert "$here/tests/fixtures/cli/eci_utf8.png" -duplicate 1999 -compress Group4 "$work/pages.tif"

best() {  # best wall-clock seconds of three runs of the command
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
  done
  echo "$best"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
one=$(best "$tool" -j 1 --no-progress --json -r "$work/small")
two=$(best "$tool" -j 2 --no-progress --json -r "$work/small")
awk -v a="$one" -v b="$two" 'BEGIN { printf "1000 pictures: -j 1 %.1f files/s, -j 2 %.1f files/s, %.2fx\n", 1000 / a, 1000 / b, a / b }'
one=$(best "$tool" -j 1 --no-progress --json "$work/pages.tif")
two=$(best "$tool" -j 2 --no-progress --json "$work/pages.tif")
awk -v a="$one" -v b="$two" 'BEGIN { printf "2000-page TIFF: -j 1 %.2f s, -j 2 %.2f s, %.2fx\n", a, b, a / b }'
