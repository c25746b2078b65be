#!/usr/bin/env bash
# Starts DecodeDemo under a virtual X server, finds its window by the title
# "Form1", checks where it stands and how large it is, takes a screenshot,
# then presses the button, picks a file in FLTK's file chooser, checks that
# the memo now holds text (a second screenshot), and closes the window with
# Escape.
#   window_test.sh DECODEDEMO OUTPUT_DIR PICTURE_FILE
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail
demo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # the demo starts in another folder
out_dir=$2
picture=$3

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed; the window test is skipped"
  exit 77
fi
for tool in xdotool xwd convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool"; exit 1; }
done

here=$(cd "$(dirname "$0")" && pwd)
# In sanitizer builds: the font libraries' caches are not leaks of ours.
export LSAN_OPTIONS="suppressions=$here/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

work=$(mktemp -d)
xvfb_pid=
demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number of its own: Xvfb picks a free one and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# FLTK's own file chooser rather than GTK's, through FLTK's user preferences.
export HOME="$work/home"
mkdir -p "$HOME/.fltk/fltk.org"
printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[.]\n\n[./options]\nFNFCUsesGTK:0\n' \
  >"$HOME/.fltk/fltk.org/fltk.prefs"

# The chooser opens in the current folder, where the picture is the only file.
mkdir -p "$work/pictures"
cp "$picture" "$work/pictures/"
picture_name=$(basename "$picture")
(cd "$work/pictures" && exec "$demo") &
demo_pid=$!

wid=$(timeout 20 xdotool search --sync --name '^Form1$' | head -n1)
[ -n "$wid" ] || { echo "no window named Form1"; exit 1; }
echo "window $wid"

eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "geometry ${X},${Y} ${WIDTH}x${HEIGHT}"
[ "$X,$Y,$WIDTH,$HEIGHT" = "192,114,383,323" ] || { echo "wrong place or size"; exit 1; }

# pixel IMAGE X Y: the colour at x, y as "r,g,b" in 0..255.
pixel() {
  convert "$1" -format '%[fx:int(255*p{'"$2,$3"'}.r)],%[fx:int(255*p{'"$2,$3"'}.g)],%[fx:int(255*p{'"$2,$3"'}.b)]' info:
}
# dark IMAGE: the number of dark pixels inside the memo (56, 56, 273 x 209).
dark() {
  convert "$1" -crop 269x205+58+58 +repage -colorspace Gray -threshold 50% -negate \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}

mkdir -p "$out_dir"
shot="$out_dir/decode_demo_window.png"
sleep 0.5
xwd -silent -id "$wid" -out "$work/window.xwd"
convert "$work/window.xwd" "$shot"
size=$(identify -format '%wx%h' "$shot")
echo "screenshot $shot ($size)"
[ "$size" = "383x323" ] || { echo "screenshot has the wrong size"; exit 1; }
# The form's grey face at the top left, the memo's white inside.
face=$(pixel "$shot" 10 10)
inside=$(pixel "$shot" 300 250)
echo "face $face, memo $inside"
[ "$face" != "255,255,255" ] || { echo "the form face is white"; exit 1; }
[ "$inside" = "255,255,255" ] || { echo "the memo is not white inside"; exit 1; }
before=$(dark "$shot")

# Press the button, type the file's name into the chooser, confirm.
xdotool mousemove --window "$wid" 120 28 click 1
chooser=$(timeout 20 xdotool search --sync --onlyvisible --name '^Open$' | head -n1)
[ -n "$chooser" ] || { echo "the file chooser did not open"; exit 1; }
sleep 0.5
xdotool type --delay 20 "$picture_name"
sleep 0.3
xdotool key Return
# Decoding runs once the chooser has closed; wait for the memo to fill. Text
# darkens a few per cent of the memo; a memo not yet redrawn (dark all over)
# does not count.
area=$((269 * 205))
filled() { [ "$1" -gt $((before * 3)) ] && [ "$1" -lt $((area / 4)) ]; }
after=0
for _ in $(seq 60); do
  sleep 0.5
  xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 && continue
  xwd -silent -id "$wid" -out "$work/after.xwd"
  convert "$work/after.xwd" "$out_dir/decode_demo_decoded.png"
  after=$(dark "$out_dir/decode_demo_decoded.png")
  filled "$after" && break
done
echo "dark pixels in the memo: $before before, $after after decoding"
filled "$after" || { echo "the memo did not show the decoded text"; exit 1; }

# Escape closes an FLTK window; the program then ends with status 0.
# (xdotool may complain once the window is gone.)
xdotool key --window "$wid" Escape 2>/dev/null || true
for _ in $(seq 100); do
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$demo_pid" 2>/dev/null; then
  echo "the window did not close"
  exit 1
fi
status=0
wait "$demo_pid" || status=$?
demo_pid=
echo "DecodeDemo ended with status $status"
[ "$status" -eq 0 ]
