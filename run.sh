#!/usr/bin/env bash
# Installs what is missing, builds, and decodes the bundled examples, or the
# files given: ./run.sh [FILE...]
set -euo pipefail
# Keep the caller's relative file names valid after the change of folder.
args=()
for a in "$@"; do
  case "$a" in
    /* | -*) args+=("$a") ;;
    *) args+=("$PWD/$a") ;;
  esac
done
set -- ${args[@]+"${args[@]}"}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
scripts/ensure-packages.sh build >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNXPDF417_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >&2
if [ -x build/cli/pdf417decode ]; then
  if [ $# -eq 0 ]; then
    set -- examples/*.png examples/*.tif
  fi
  exec build/cli/pdf417decode "$@"
fi
echo "Built build/decoder/libNxPDF417Decode.so"
