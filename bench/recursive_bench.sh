#!/usr/bin/env bash
# A folder of 10,000 small archives (100 folders of 100 ZIPs, 1 to 5 entries
# each): kivzip list -r (table and --json) against shell loops running
# unzip -l and lsar -j on every archive, side by side, with ratios; and the
# peak memory of kivzip list -r over a tenth of the folder and over all of
# it (flat memory: the two stay alike).
# lsar starts slowly, so its loop runs over LSAR_SAMPLE archives (default
# 1,000, 0 for all) and its time is scaled to the whole folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-3}
. "$here/common.sh"
work=${1:-$(mktemp -d)}
count=${COUNT:-10000}
sample=${LSAR_SAMPLE:-1000}
mkdir -p "$work"
[ -x "$KIVZIP" ] || { echo "build the command-line tool first: $KIVZIP" >&2; exit 1; }

folder="$work/archives-$count"
if [ ! -d "$folder" ]; then
  python3 - "$folder" "$count" <<'PY'
import os, sys, zipfile
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "disk%03d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with zipfile.ZipFile(os.path.join(d, "a%05d.zip" % i), "w", zipfile.ZIP_DEFLATED) as z:
        for e in range(1 + i % 5):
            z.writestr("dir/file%d.txt" % e, ("archive %d entry %d\n" % (i, e)) * (1 + i % 7))
PY
fi
tenth=("$folder"/disk00[0-9]) # 1,000 archives of the 10,000

# The loops a user would write without kivzip.
unzip_loop() { find "$1" -type f -print0 | while IFS= read -r -d '' f; do unzip -l "$f"; done; }
lsar_loop() {
  if [ "$2" -gt 0 ]; then
    find "$1" -type f -print0 | head -z -n "$2" | while IFS= read -r -d '' f; do lsar -j "$f"; done
  else
    find "$1" -type f -print0 | while IFS= read -r -d '' f; do lsar -j "$f"; done
  fi
}

echo "$count archives in $folder; kivzip times are the best of $RUNS runs, loops run once."
k=$(best_time "$KIVZIP" list -r "$folder")
kj=$(best_time "$KIVZIP" list -r --json "$folder")
printf '\n%-44s %10s %14s\n' "" "seconds" "kivzip -r is"
printf '%-44s %10s %14s\n' "kivzip list -r" "$k" "1.00x"
printf '%-44s %10s\n' "kivzip list -r --json" "$kj"
if have unzip; then
  u=$(RUNS=1 best_time unzip_loop "$folder")
  printf '%-44s %10s %14s\n' "loop of unzip -l" "$u" "$(ratio "$k" "$u") faster"
  printf '%-44s %10s %14s\n' "  against kivzip list -r --json" "" "$(ratio "$kj" "$u") faster"
else
  printf '%-44s %10s\n' "loop of unzip -l" "absent"
fi
if have lsar; then
  n=$sample
  [ "$n" -gt 0 ] && [ "$n" -lt "$count" ] || n=$count
  l=$(RUNS=1 best_time lsar_loop "$folder" "$n")
  l=$(awk -v t="$l" -v n="$n" -v c="$count" 'BEGIN { printf "%.4f", t * c / n }')
  label="loop of lsar -j"
  [ "$n" -lt "$count" ] && label="loop of lsar -j ($n run, scaled)"
  printf '%-44s %10s %14s\n' "$label" "$l" "$(ratio "$k" "$l") faster"
  printf '%-44s %10s %14s\n' "  against kivzip list -r --json" "" "$(ratio "$kj" "$l") faster"
else
  printf '%-44s %10s\n' "loop of lsar -j" "absent"
fi

# Memory: a tenth of the archives against all of them.
m1=$(peak_kb "$KIVZIP" list -r --json "${tenth[@]}")
m2=$(peak_kb "$KIVZIP" list -r --json "$folder")
printf '\npeak memory of kivzip list -r --json: %s KiB over %d archives, %s KiB over %d\n' \
  "$m1" "$(find "${tenth[@]}" -type f | wc -l)" "$m2" "$count"
# The JSON lines, one per archive, each whole.
lines=$("$KIVZIP" list -r --json "$folder" | python3 -c '
import json, sys
n = 0
for line in sys.stdin:
    json.loads(line); n += 1
print(n)')
echo "JSON lines: $lines for $count archives"
