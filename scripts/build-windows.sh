#!/usr/bin/env bash
# Cross-builds the Windows DLLs and programs with mingw-w64:
#   build-windows/x64/  NxPDF417Decode.dll (+ NxPDF417Decode.lib, the import
#                       library), NxImageRW.dll, pdf417decode.exe, DecodeDemo.exe
#   build-windows/x86/  the two DLLs, 32-bit
# Options: --tests also builds the programs of the Wine tests (64-bit);
#          --x64-only / --x86-only build one of the two.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=OFF
arches=(x64 x86)
for arg in "$@"; do
  case "$arg" in
    --tests) tests=ON ;;
    --x64-only) arches=(x64) ;;
    --x86-only) arches=(x86) ;;
    *) echo "build-windows.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

for arch in "${arches[@]}"; do
  case "$arch" in
    x64) triplet=x86_64-w64-mingw32; only=OFF; targets=(NxPDF417Decode NxImageRW pdf417decode DecodeDemo)
         [ "$tests" = ON ] && targets+=(windows_interface_tests ordinal_calls demo_probe) ;;
    x86) triplet=i686-w64-mingw32; only=ON; targets=(NxPDF417Decode NxImageRW) ;;
  esac
  dir=build-windows/$arch
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/windows/toolchain-$triplet.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DNXPDF417_BUILD_TESTS="$tests" -DNXPDF417_WINDOWS_DLLS_ONLY="$only" \
    "${launcher[@]}" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
done
