#!/usr/bin/env bash
# Installs what is missing, builds, and decodes the bundled examples, or the
# files given: ./run.sh [pdf417decode options] [FILE...]
set -euo pipefail
# Keep the caller's relative file names valid after the change of folder
# (options stay as they are; after "--" every argument is a file name).
args=()
files_only=false
for a in "$@"; do
  if ! $files_only && [ "$a" = "--" ]; then
    files_only=true
    args+=("$a")
    continue
  fi
  case "$a" in
    /*) args+=("$a") ;;
    -*) if $files_only; then args+=("$PWD/$a"); else args+=("$a"); fi ;;
    *) args+=("$PWD/$a") ;;
  esac
done
set -- ${args[@]+"${args[@]}"}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
scripts/ensure-packages.sh build >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNXPDF417_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >&2
if [ $# -eq 0 ]; then
  set -- examples/boarding_pass.png examples/id_card.png examples/several_turned.png \
    examples/multipage.tif
fi
exec build/cli/pdf417decode "$@"
