#!/bin/sh
# Compares what two builds of pdf417decode read on many pictures: every
# picture under tests/fixtures (PNG, PGM, PBM, PPM, BMP, TIFF), the photos
# beside the repository (../shared/photos, when there) and pages made by
# make_pages.py (zint symbols of 1 to 3 pixel modules, several a page, turned,
# in perspective, off the edge, on noisy paper). Each symbol an old build
# reads must come out of the new build with the same record (corners, rows,
# columns, bytes, ...; only its index on the page may differ); symbols only
# the new build reads are counted as newly read.
#
#   bench/location/compare_builds.sh OLD/pdf417decode NEW/pdf417decode [PAGES [RANDOM_START [FOLDER]]]
#
# PAGES (default 400) pages are made in a temporary folder, or in FOLDER
# (kept, and made only when it is not there yet). Exit status 0 when nothing
# read before is lost or changed.
set -eu
old=$1
new=$2
pages=${3:-400}
start=${4:-417}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=${5:-$work/pages}

[ -d "$folder" ] || /usr/bin/python3 "$here/make_pages.py" "$folder" "$pages" "$start"
{
    find "$repo/tests/fixtures" -type f \( -name '*.png' -o -name '*.pgm' -o -name '*.pbm' -o -name '*.ppm' \
        -o -name '*.bmp' -o -name '*.tif' -o -name '*.tiff' \)
    if [ -d "$repo/../shared/photos" ]; then find "$repo/../shared/photos" -type f -name '*.png'; fi
    find "$folder" -type f
} | sort > "$work/list"
echo "pictures: $(wc -l < "$work/list")"

"$old" --json --no-progress -j 2 --files-from "$work/list" > "$work/old.jsonl" 2> "$work/old.err" || true
"$new" --json --no-progress -j 2 --files-from "$work/list" > "$work/new.jsonl" 2> "$work/new.err" || true

/usr/bin/python3 - "$work/old.jsonl" "$work/new.jsonl" <<'PY'
import collections, json, sys

def load(path):
    seen = collections.defaultdict(collections.Counter)
    for line in open(path, encoding='utf-8', errors='replace'):
        try:
            r = json.loads(line)
        except ValueError:
            continue
        key = (r.pop('file'), r.pop('page'))
        r.pop('index', None)
        seen[key][json.dumps(r, sort_keys=True)] += 1
    return seen

old, new = load(sys.argv[1]), load(sys.argv[2])
lost = changed = newly = same = 0
for key in sorted(set(old) | set(new)):
    o, n = old.get(key, collections.Counter()), new.get(key, collections.Counter())
    missing = o - n
    extra = n - o
    same += sum((o & n).values())
    if missing:
        lost += sum(missing.values())
        print('DIFFERS %s page %d:' % key)
        for r in missing:
            print('  old: ' + r[:300])
        for r in extra:
            print('  new: ' + r[:300])
    elif extra:
        newly += sum(extra.values())
        print('newly read %s page %d: %d symbol(s)' % (key[0], key[1], sum(extra.values())))
print('symbols read by both alike: %d, read before and lost or changed: %d, newly read: %d' % (same, lost, newly))
sys.exit(1 if lost else 0)
PY
