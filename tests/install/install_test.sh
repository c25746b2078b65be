#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user of the
# installed package gets: the files in place, a program built with CMake's
# find_package(NxPDF417Decode) and one built with pkg-config, both run on a
# sample image, the C++ example over the sample images (also with
# find_package), and the installed pdf417decode.
#   install_test.sh BUILD_DIR SAMPLE_IMAGE EXPECTED_TEXT [EXTRA_COMPILER_FLAGS]
set -euo pipefail
build=$1
sample=$2
expected=$3
flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The library folder (lib, or lib/<multiarch> on some systems).
libdir=$(dirname "$(find "$prefix" -name 'libNxPDF417Decode.so' | head -n1)")
[ -d "$libdir" ] || { echo "libNxPDF417Decode.so is not installed"; exit 1; }
for f in include/NxPDF417Decode.h include/NxPDF417Decode.hpp include/NxImageRW.h bin/pdf417decode bin/DecodeDemo; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
for f in libNxImageRW.so pkgconfig/NxPDF417Decode.pc pkgconfig/NxImageRW.pc \
         cmake/NxPDF417Decode/NxPDF417DecodeConfig.cmake \
         cmake/NxPDF417Decode/NxPDF417DecodeConfigVersion.cmake; do
  [ -e "$libdir/$f" ] || { echo "missing $libdir/$f"; exit 1; }
done
echo "installed into $prefix"

check_output() {  # check_output PROGRAM_OUTPUT_FILE
  grep -qx "status: 1, symbols: 1" "$1" || { echo "unexpected output:"; cat "$1"; exit 1; }
  grep -qxF -- "$expected" "$1" || { echo "decoded text missing:"; cat "$1"; exit 1; }
}

# find_package(NxPDF417Decode)
cmake -S "$here/consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/consumer.log" \
  || { cat "$work/consumer.log"; exit 1; }
cmake --build "$work/consumer-build" >>"$work/consumer.log" || { cat "$work/consumer.log"; exit 1; }
"$work/consumer-build/decode_file" "$sample" >"$work/cmake.out"
check_output "$work/cmake.out"
echo "find_package: $(tail -n1 "$work/cmake.out")"

# pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# pkg-config writes a blank inside a path as "\ "; read without -r joins those.
read -a pc_flags <<<"$(pkg-config --cflags --libs NxPDF417Decode NxImageRW)"
cc $flags "$here/consumer/decode_file.c" "${pc_flags[@]}" -Wl,-rpath,"$libdir" -o "$work/pc_decode_file"
"$work/pc_decode_file" "$sample" >"$work/pc.out"
check_output "$work/pc.out"
echo "pkg-config: $(tail -n1 "$work/pc.out")"

# The C++ example (NxPDF417Decode.hpp) with find_package, on the sample pictures.
examples=$here/../../examples
cmake -S "$examples/cpp" -B "$work/example-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/example.log" \
  || { cat "$work/example.log"; exit 1; }
cmake --build "$work/example-build" >>"$work/example.log" || { cat "$work/example.log"; exit 1; }
"$work/example-build/decode_example" "$examples"/*.png "$examples"/*.tif >"$work/example.out" \
  || { echo "decode_example failed:"; cat "$work/example.out"; exit 1; }
grep -qxF -- "$examples/boarding_pass.png page 0 at (20,20): $expected   (11 x 4, EC level 2)" "$work/example.out" \
  || { echo "decode_example printed:"; cat "$work/example.out"; exit 1; }
grep -qxF -- "$examples/boarding_pass.png as grey pixels: 1 symbols" "$work/example.out" \
  || { echo "decode_example printed:"; cat "$work/example.out"; exit 1; }
[ "$(grep -c "^$examples/multipage.tif page [012] " "$work/example.out")" = 3 ] \
  || { echo "decode_example printed:"; cat "$work/example.out"; exit 1; }
echo "C++ header example: $(grep -c ' page ' "$work/example.out") symbols"

# The installed tool finds the installed libraries by itself.
out=$("$prefix/bin/pdf417decode" "$sample")
[ "$out" = "$expected" ] || { echo "pdf417decode printed: $out"; exit 1; }
echo "pdf417decode: $out"
if ldd "$prefix/bin/DecodeDemo" | grep -q 'not found'; then
  ldd "$prefix/bin/DecodeDemo"
  exit 1
fi
echo "DecodeDemo: libraries found"
