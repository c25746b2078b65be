#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once under AddressSanitizer + UndefinedBehaviorSanitizer; then the
# library and its interface tests once more as a 32-bit (-m32) build; last the
# Windows builds (mingw-w64), tested under Wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh test

jobs=$(nproc)

echo "== build and test"
# Tests on explicitly: ./run.sh configures the same folder without them. A
# Release build, as a packager builds it (the export test runs against it).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNXPDF417_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Python package: installed into a scratch environment, its tests (about 2 minutes)"
scripts/python-package-test.sh build

echo "== build and test with AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNXPDF417_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== 32-bit library build (-m32): record layout and interface tests"
cmake -S . -B build-m32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNXPDF417_LIBRARY_ONLY=ON \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 >/dev/null
cmake --build build-m32 -j"$jobs" --target NxPDF417Decode interface_tests
readelf -h build-m32/decoder/libNxPDF417Decode.so | grep 'Class: *ELF32' >/dev/null \
  || { echo "the -m32 library is not a 32-bit build" >&2; exit 1; }
# A kernel without 32-bit program support runs them under qemu's user-mode
# emulator, with this machine's 32-bit libraries.
runner=()
if ! build-m32/tests/interface/interface_tests --gtest_list_tests >/dev/null 2>&1; then
  runner=(qemu-i386 -L /)
fi
"${runner[@]}" build-m32/tests/interface/interface_tests --gtest_brief=1

echo "== message handler changes under ThreadSanitizer (clang)"
scripts/tsan-message-handler.sh build-tsan

echo "== fuzz target (clang, libFuzzer): built, and run once over its corpus"
fuzz/build.sh --check

echo "== Windows: cross builds (mingw-w64), tests under Wine, 32-bit DLLs checked statically"
scripts/build-windows.sh --tests
tests/windows/run-wine-tests.sh build/cli/pdf417decode

echo "All tests passed."
