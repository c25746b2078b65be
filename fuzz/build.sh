#!/usr/bin/env bash
# Builds the libFuzzer targets build-fuzz/fuzz_page_reader,
# build-fuzz/fuzz_decode_plane and build-fuzz/fuzz_symbol_stream with clang
# (--run fuzzes the page reader, --run-symbols the symbols drawn from
# codeword streams; fuzz the planes with
# build-fuzz/fuzz_decode_plane fuzz/corpus-plane).
#   fuzz/build.sh            build only
#   fuzz/build.sh --check    build, then run every file of the corpora once
#                            (a few seconds; what ./test.sh does)
#   fuzz/build.sh --run S    build, then fuzz the page reader for S seconds at
#                            low priority, new finds going to build-fuzz/new-corpus
#   fuzz/build.sh --run-symbols S
#                            the same for the symbol target, new finds going
#                            to build-fuzz/new-corpus-symbol
# NXPDF417_FUZZ_READER_ONLY=1 in the environment fuzzes the page reader alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"$(nproc)" --target fuzz_page_reader fuzz_decode_plane fuzz_symbol_stream
target="$out/fuzz_page_reader"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# check TARGET CORPUS LOG: runs every file of the corpus once through the target.
check() {
  local log="$out/$3"
  if ! "$1" -runs=0 -rss_limit_mb=4096 -timeout=30 "$2" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$(basename "$1") failed on its corpus (log: $log)" >&2
    exit 1
  fi
  tail -n 1 "$log"
}
case "${1:-}" in
  --check)
    check "$target" "$here/corpus" check.log
    check "$out/fuzz_decode_plane" "$here/corpus-plane" check-plane.log
    check "$out/fuzz_symbol_stream" "$here/corpus-symbol" check-symbol.log
    ;;
  --run)
    mkdir -p "$out/new-corpus"
    nice -n 19 "$target" -max_total_time="${2:-60}" -rss_limit_mb=4096 -timeout=30 -max_len=65536 \
      -dict="$here/image.dict" -close_fd_mask=2 "$out/new-corpus" "$here/corpus"
    ;;
  --run-symbols)
    mkdir -p "$out/new-corpus-symbol"
    nice -n 19 "$out/fuzz_symbol_stream" -max_total_time="${2:-60}" -rss_limit_mb=4096 -timeout=30 -max_len=4096 \
      "$out/new-corpus-symbol" "$here/corpus-symbol"
    ;;
  "") ;;
  *) echo "usage: fuzz/build.sh [--check | --run SECONDS | --run-symbols SECONDS]" >&2; exit 2 ;;
esac
