#!/usr/bin/env bash
# Makes the sample images in this folder with zint (the PDF417 symbols) and
# ImageMagick (margins, turning, pages). Run it from anywhere; it rewrites
# the images in place. Every payload is made-up data.
#
#   boarding_pass.png   a boarding-pass-like text, one upright symbol
#   id_card.png         an ID-card-like payload with line breaks and a record
#                       separator (fake data), grey on a tinted card
#   several_turned.png  one page with three symbols turned by different angles
#   multipage.tif       a three-page TIFF, one symbol per page, 1-bit CCITT G4
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# PNGs without time stamps, so that running the script twice gives the same files.
png_opts=(-strip -define png:exclude-chunks=date,time)

# symbol OUT DATA [zint options...]: a symbol with 2-pixel modules (or
# 2 x $scale) and a white margin of 20 pixels.
symbol() {
  local out=$1 data=$2
  shift 2
  zint -b PDF417 --scale="${scale:-1}" --notext "$@" -d "$data" -o "$work/raw.png"
  convert "$work/raw.png" -colorspace Gray -bordercolor white -border 20 "${png_opts[@]}" "$out"
}

symbol "$here/boarding_pass.png" \
  'M1DOE/JANE MARIE     EXK7QPZ LHRJFKBA 0175 123Y012A0001 100'

# Line breaks and the record separator go in through zint's escapes.
symbol "$work/id.png" \
  '@\n\x1E\rANSI 636000100002DL00410185ZV02260032DLDAQD12345678\nDCSSAMPLE\nDACJANE\nDADMARIE\nDBD01152024\nDBB05151990\nDBA05152030\nDBC2\nDAYBLU\nDAU066 in\nDAG123 EXAMPLE ST\nDAIANYTOWN\nDAJVA\nDAK000000000\nDCFTEST0000FAKE\nDCGUSA\r' \
  --esc --cols=6 --secure=3
# A light blue card, the symbol printed in dark grey.
convert "$work/id.png" -fill '#202020' -opaque black -fill '#dde8f4' -opaque white \
  -bordercolor '#dde8f4' -border 30 "${png_opts[@]}" "$here/id_card.png"

# Three symbols, each turned on its own, laid on a white page.
scale=1.5 symbol "$work/t1.png" 'Parcel 1 of 3: 12 kg, shelf A-07' --cols=3
scale=1.5 symbol "$work/t2.png" 'Parcel 2 of 3: 4 kg, shelf C-11' --cols=3
scale=1.5 symbol "$work/t3.png" 'Parcel 3 of 3: 9 kg, shelf F-02' --cols=3
convert -size 860x720 xc:white \
  \( "$work/t1.png" -background white -rotate 0 \) -geometry +40+40 -composite \
  \( "$work/t2.png" -background white -rotate 30 \) -geometry +400+200 -composite \
  \( "$work/t3.png" -background white -rotate -100 \) -geometry +80+300 -composite \
  -colorspace Gray -depth 8 "${png_opts[@]}" "$here/several_turned.png"

# Three pages, each with one symbol somewhere on a letter-like sheet, stored as
# two-level (1-bit) pages with CCITT group 4 compression.
page=0
for text in 'INVOICE 2024-0117 page 1: 3 x widget 4.50 EUR' \
            'INVOICE 2024-0117 page 2: 1 x gadget 19.90 EUR' \
            'INVOICE 2024-0117 page 3: total 33.40 EUR, due 2024-02-15'; do
  page=$((page + 1))
  symbol "$work/s$page.png" "$text" --cols=4
  convert -size 620x800 xc:white "$work/s$page.png" -geometry +$((40 * page))+$((150 * page)) \
    -composite "$work/p$page.png"
done
convert "$work/p1.png" "$work/p2.png" "$work/p3.png" -strip -monochrome -compress Group4 \
  "$here/multipage.tif"

ls -l "$here"/*.png "$here"/*.tif
