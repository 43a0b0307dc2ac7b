#!/usr/bin/env bash
# Lists a ZIP of 100,000 entries (names with directories) with kivzip and the
# common peers, side by side, and prints how many times faster kivzip is.
# Memory: kivzip's peak for 10,000 and 100,000 entries (it should not grow).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
work=${1:-$(mktemp -d)}
mkdir -p "$work"

make_zip() { # make_zip FILE COUNT
  python3 - "$1" "$2" <<'PY'
import sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(count):
        name = "dir%03d/sub%02d/file%06d.txt" % (i // 1000, (i // 50) % 20, i)
        z.writestr(zipfile.ZipInfo(name, (1995, 6, 15, 10, 20, 30)), b"x" * (i % 7))
PY
}
[ -f "$work/100k.zip" ] || make_zip "$work/100k.zip" 100000
[ -f "$work/10k.zip" ] || make_zip "$work/10k.zip" 10000

printf '%-28s %10s %10s\n' "lister (100,000 entries)" "seconds" "kivzip is"
k=$(best_time "$KIVZIP" list "$work/100k.zip")
printf '%-28s %10s %10s\n' "kivzip list" "$k" "1.00x"
run_peer() { # run_peer LABEL CMD...
  local label=$1; shift
  have "$1" || { printf '%-28s %10s\n' "$label" "absent"; return; }
  local t; t=$(best_time "$@")
  printf '%-28s %10s %10s faster\n' "$label" "$t" "$(ratio "$k" "$t")"
}
run_peer "unzip -l" unzip -l "$work/100k.zip"
run_peer "zipinfo" zipinfo "$work/100k.zip"
run_peer "7z l" 7z l "$work/100k.zip"
run_peer "bsdtar -tvf" bsdtar -tvf "$work/100k.zip"
kj=$(best_time "$KIVZIP" list --json "$work/100k.zip")
printf '%-28s %10s\n' "kivzip list --json" "$kj"

echo
printf 'kivzip peak memory: %s KiB for 10,000 entries, %s KiB for 100,000 entries\n' \
  "$(peak_kb "$KIVZIP" list "$work/10k.zip")" "$(peak_kb "$KIVZIP" list "$work/100k.zip")"
printf 'kivzip --json peak memory: %s KiB for 10,000 entries, %s KiB for 100,000 entries\n' \
  "$(peak_kb "$KIVZIP" list --json "$work/10k.zip")" "$(peak_kb "$KIVZIP" list --json "$work/100k.zip")"
