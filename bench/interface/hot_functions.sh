#!/usr/bin/env bash
# Writes decoder/hot_functions.txt: the decoding library's functions in the
# order the first decode call of a process reaches them, over the interface
# bench's pages (the small one first) and two photo-like fixtures (a smear,
# a curved label: the error correction and the other reader), then its
# constant tables in the order
# the first calls on the smaller pages read them. The shared library is
# linked in this order where the linker can, so that a first call touches
# few pages of the library; run this again after changes to the decoder's
# stages (a function or table missing from the list is only laid out after
# the listed ones).
#   bench/interface/hot_functions.sh [BUILD_DIR]   (default: build; needs valgrind)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bench=$build/bench/interface
library=$build/decoder/libNxPDF417Decode.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profiles=()
for page in small turned three 640 a4 a4-blank sheet1; do
  "$bench/interface_bench" --write "$page" "$work/$page.pgm"
  valgrind --tool=callgrind --demangle=no --dump-instr=yes --compress-strings=no --compress-pos=no \
    --toggle-collect=NxPDF417Decode --callgrind-out-file="$work/$page.out" \
    "$bench/first_call_wall" "$library" "$work/$page.pgm" ours >/dev/null 2>&1
  profiles+=("$work/$page.out")
done
for fixture in blur_zint_ticket_along5 curved_bwip_label_60; do
  valgrind --tool=callgrind --demangle=no --dump-instr=yes --compress-strings=no --compress-pos=no \
    --toggle-collect=NxPDF417Decode --callgrind-out-file="$work/$fixture.out" \
    "$bench/first_call_wall" "$library" "$root/tests/fixtures/hard/$fixture.pgm" ours >/dev/null 2>&1
  profiles+=("$work/$fixture.out")
done
traces=()
for page in small turned three 640; do
  valgrind -v -v --tool=lackey --trace-mem=yes --log-file="$work/$page.trace" \
    "$bench/first_call_wall" "$library" "$work/$page.pgm" ours >/dev/null 2>&1
  traces+=("$work/$page.trace")
done
{
  /usr/bin/python3 "$root/bench/interface/hot_functions.py" "${profiles[@]}"
  /usr/bin/python3 "$root/bench/interface/hot_data.py" "$(readlink -f "$library")" "${traces[@]}"
} > "$root/decoder/hot_functions.txt"
echo "$(wc -l < "$root/decoder/hot_functions.txt") functions in $root/decoder/hot_functions.txt"
