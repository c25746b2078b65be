#!/usr/bin/env bash
# The Windows build's tests: the 64-bit programs run under wine64, the 32-bit
# DLLs (this kernel runs no 32-bit programs) are checked statically.
#   tests/windows/run-wine-tests.sh LINUX_PDF417DECODE [PHOTO_DIR]
# Expects scripts/build-windows.sh --tests to have built build-windows/x64
# and build-windows/x86. Checks:
#   1. objdump -p: NxPDF417Decode.dll exports 1 NxPDF417DecodeInit,
#      2 NxPDF417Decode, 3 NxPDF417DecodeFromFile, 4 NxPDF417DecodeFree, 5, 6 by
#      name and ordinal (both builds); NxImageRW.dll exports 7, 1, 2, 6; the
#      decoder imports the page reader by ordinal, the demo the decoder; no
#      runtime DLL beyond Windows' own; x86 is PE32 and the record layout
#      asserts compile for it in C and C++;
#   2. the interface and file tests (GoogleTest) under wine64;
#   3. a program calling ordinals 1-4 by number;
#   4. pdf417decode.exe on the examples (and PHOTO_DIR's pictures, when
#      given): --json lines equal to the Linux program's (the file name
#      aside), plain text and --raw output byte for byte;
#   5. DecodeDemo.exe under Xvfb: the window opens, a picture is chosen in
#      the open dialog, the memo shows its text; a screenshot is left in
#      build-windows/screenshots/.
# One Wine prefix (build-windows/wineprefix) is made once and kept.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
linux_cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
photos=${2:-}
x64=$root/build-windows/x64
x86=$root/build-windows/x86
objdump=x86_64-w64-mingw32-objdump
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
started=$(date +%s%N)
step() {
  local ms=$((($(date +%s%N) - started) / 1000000))
  printf '== %s (at %d.%d s)\n' "$1" $((ms / 1000)) $((ms % 1000 / 100))
}

# --- 1. Static checks of the DLLs and programs.
step "exports, imports and layouts"
# "ORDINAL NAME" for each named export (objdump lists names against the
# ordinal less the ordinal base).
exports() {
  $objdump -p "$1" | awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^[ \t]*$/ { on = 0 }
    on { gsub(/[\[\]]/, ""); print $1 + base, $2 }' | sort -n
}
# The ordinals imported from the named DLL, by number only.
ordinal_imports() {
  $objdump -p "$1" | awk -v dll="$2" '
    /DLL Name:/ { on = ($3 == dll); next }
    on && /^[ \t]*$/ { on = 0 }
    on && $1 ~ /^8000/ { print $2 + 0 }' | sort -n | tr '\n' ' '
}
decoder_exports="1 NxPDF417DecodeInit
2 NxPDF417Decode
3 NxPDF417DecodeFromFile
4 NxPDF417DecodeFree
5 NxPDF417SetMessageHandler
6 NxPDF417GetSymbolDetails"
if grep -q 'NxPDF417DecodeGray[[:space:]]*(' include/NxPDF417Decode.h; then
  decoder_exports+=$'\n7 NxPDF417DecodeGray'
fi
reader_exports="1 NxImageRWInit
2 NxImageRWLoadPage
6 NxImageRWFree
7 NxImageRWGetPageCount
8 NxImageRWLastReason
9 NxImageRWFilePixelBudget
10 NxImageRWPageIsBlank"
for dir in "$x64" "$x86"; do
  [ "$(exports "$dir/NxPDF417Decode.dll")" = "$decoder_exports" ] \
    || fail "$dir/NxPDF417Decode.dll exports: $(exports "$dir/NxPDF417Decode.dll" | tr '\n' ',')"
  [ "$(exports "$dir/NxImageRW.dll")" = "$reader_exports" ] \
    || fail "$dir/NxImageRW.dll exports: $(exports "$dir/NxImageRW.dll" | tr '\n' ',')"
  imported=$(ordinal_imports "$dir/NxPDF417Decode.dll" NxImageRW.dll)
  for n in 1 2 6 7; do
    [[ " $imported" == *" $n "* ]] || fail "$dir/NxPDF417Decode.dll does not import NxImageRW ordinal $n ($imported)"
  done
done
imported=$(ordinal_imports "$x64/DecodeDemo.exe" NxPDF417Decode.dll)
[ "$imported" = "1 3 4 5 " ] || fail "DecodeDemo.exe imports NxPDF417Decode ordinals '$imported', not 1 3 4 5"
# Only Windows' own DLLs and the two of the project: the C++ runtime and
# winpthreads are linked in.
for f in "$x64"/*.dll "$x64"/*.exe "$x86"/*.dll; do
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll|msvcrt.dll|user32.dll|gdi32.dll|comdlg32.dll|ole32.dll|windowscodecs.dll|nximagerw.dll|nxpdf417decode.dll) ;;
      *) fail "$(basename "$f") needs $dll" ;;
    esac
  done < <($objdump -p "$f" | awk '/DLL Name:/ { print $3 }')
done
$objdump -f "$x86/NxPDF417Decode.dll" | grep -q 'file format pei-i386' || fail "the x86 DLL is not PE32"
$objdump -f "$x64/NxPDF417Decode.dll" | grep -q 'file format pei-x86-64' || fail "the x64 DLL is not PE32+"
# The 32-bit record layouts (static asserts of the public header), in C and C++.
echo '#include "NxPDF417Decode.h"' | i686-w64-mingw32-gcc-posix -std=c11 -fsyntax-only -Iinclude -x c - \
  || fail "32-bit layout asserts (C)"
printf '#include "NxPDF417Decode.h"\nstatic_assert(sizeof(void *) == 4, "32-bit");\n' \
  | i686-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Iinclude -x c++ - || fail "32-bit layout asserts (C++)"

# --- Wine: one prefix, one server for all runs, one X display.
export WINEPREFIX=$root/build-windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "making the Wine prefix"
  "$wine" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
  "$wineserver" -w  # the set-up's server ends before a lasting one starts
fi
"$wineserver" -p 2>/dev/null || true  # stays up between the runs below
winpath() { echo "Z:${1//\//\\}"; }

# --- 2. Interface and file tests.
step "interface and file tests under wine64"
(cd "$x64" && "$wine" windows_interface_tests.exe --gtest_brief=1) >"$work/gtest.log" 2>&1 \
  || { cat "$work/gtest.log"; fail "windows_interface_tests"; }
tail -n 2 "$work/gtest.log"

# --- 3. Ordinals 1-4 by number.
step "ordinals 1-4 by number"
(cd "$x64" && "$wine" ordinal_calls.exe "$(winpath "$root/examples/multipage.tif")") >"$work/ordinals.txt" 2>&1 || true
expected_ordinals='INVOICE 2024-0117 page 1: 3 x widget 4.50 EUR
INVOICE 2024-0117 page 2: 1 x gadget 19.90 EUR
INVOICE 2024-0117 page 3: total 33.40 EUR, due 2024-02-15
all ordinal calls as expected'
[ "$(cat "$work/ordinals.txt")" = "$expected_ordinals" ] || { cat "$work/ordinals.txt"; fail "ordinal_calls"; }

# --- 4. The command-line tool against the Linux one.
# File names without their folders (Z:\\... under Wine, /... on Linux).
normalise_names() { sed -i -E 's/"file":"[^"]*[\\/]/"file":"/g' "$@"; }
normalise_messages() { sed -i -E 's/^pdf417decode: [^ ]*[\\/]/pdf417decode: /' "$@"; }
compare_cli() {  # FILE...
  local n=0 same=0 f
  for f in "$@"; do
    n=$((n + 1))
    "$linux_cli" --json "$f" >"$work/linux.json" 2>"$work/linux.err" && lstatus=0 || lstatus=$?
    "$wine" "$x64/pdf417decode.exe" --json "$(winpath "$f")" >"$work/windows.json" 2>"$work/windows.err" \
      && wstatus=0 || wstatus=$?
    normalise_names "$work/linux.json" "$work/windows.json"
    normalise_messages "$work/linux.err" "$work/windows.err"
    if [ "$lstatus" = "$wstatus" ] && cmp -s "$work/linux.json" "$work/windows.json" \
       && cmp -s "$work/linux.err" "$work/windows.err"; then
      same=$((same + 1))
    else
      fail "pdf417decode.exe --json $f (status $wstatus, Linux $lstatus)"
      diff "$work/linux.json" "$work/windows.json" | head -n 6 || true
    fi
  done
  echo "$same of $n files give the Linux program's --json lines, messages and exit status"
}
step "pdf417decode.exe on the examples and the tool's fixtures (ECI, Macro PDF417)"
compare_cli "$root"/examples/*.png "$root"/examples/*.tif "$root"/tests/fixtures/cli/*.png
macros=("$root"/tests/fixtures/cli/macro_*.png)
"$linux_cli" --json --join "${macros[@]}" >"$work/linux.json" 2>"$work/linux.err" || true
win_macros=()
for f in "${macros[@]}"; do win_macros+=("$(winpath "$f")"); done
"$wine" "$x64/pdf417decode.exe" --json --join "${win_macros[@]}" >"$work/windows.json" 2>"$work/windows.err" || true
normalise_names "$work/linux.json" "$work/windows.json"
normalise_messages "$work/linux.err" "$work/windows.err"
cmp -s "$work/linux.json" "$work/windows.json" && cmp -s "$work/linux.err" "$work/windows.err" \
  || fail "pdf417decode.exe --json --join on the Macro PDF417 fixtures"
for f in "$root"/examples/id_card.png "$root"/examples/multipage.tif; do
  for option in "" --raw; do
    "$linux_cli" $option "$f" >"$work/linux.out"
    (cd "$root/examples" && "$wine" "$x64/pdf417decode.exe" $option "$(basename "$f")") >"$work/windows.out"
    cmp -s "$work/linux.out" "$work/windows.out" || fail "pdf417decode.exe $option $(basename "$f") differs"
  done
done
if [ -n "$photos" ]; then
  step "pdf417decode.exe on $photos"
  mapfile -t pictures < <(find "$photos" -maxdepth 1 -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' \
    -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.bmp' -o -iname '*.gif' \) | sort)
  compare_cli "${pictures[@]}"
fi

# --- 5. The demo's window.
step "DecodeDemo.exe under Xvfb"
shots=$root/build-windows/screenshots
mkdir -p "$shots"
(cd "$x64" && exec "$wine" DecodeDemo.exe) &
demo_pid=$!
(cd "$x64" && "$wine" demo_probe.exe "$(winpath "$root/examples/multipage.tif")") >"$work/probe.txt" 2>&1 \
  && probe=0 || probe=$?
cat "$work/probe.txt"
xwd -root -silent | convert xwd:- "$shots/DecodeDemo.png" && echo "screenshot: $shots/DecodeDemo.png"
expected_probe='window "Form1" at 192,114, 383 x 323
memo before: Memo1
memo after: INVOICE 2024-0117 page 3: total 33.40 EUR, due 2024-02-15'
[ "$probe" = 0 ] && [ "$(tr -d '\r' <"$work/probe.txt")" = "$expected_probe" ] || fail "DecodeDemo.exe"
(cd "$x64" && "$wine" demo_probe.exe --close) >/dev/null 2>&1 || true
for _ in $(seq 50); do
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$demo_pid" 2>/dev/null || true

step "done"
if [ "$failures" -ne 0 ]; then
  echo "$failures Windows checks failed"
  exit 1
fi
echo "All Windows checks passed."
