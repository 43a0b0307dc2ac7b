#!/usr/bin/env bash
# Lists 10,000-entry ARJ and LZH archives made by the real archivers with
# kivzip and with the archivers' own listings (and lhasa, lsar), side by
# side, and prints how many times faster kivzip is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-9} # the lists take tens of milliseconds: more runs steady the best time
. "$here/common.sh"
work=${1:-$(mktemp -d)}
mkdir -p "$work"
[ -x "$KIVZIP" ] || { echo "build the command-line tool first: $KIVZIP" >&2; exit 1; }

# 10,000 small files in 100 directories.
if [ ! -d "$work/files" ]; then
  mkdir -p "$work/files"
  python3 - "$work/files" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(10000):
    d = os.path.join(root, "dir%02d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%05d.txt" % i), "w") as f:
        f.write("entry %d of the listing benchmark\n" % i * (1 + i % 5))
PY
fi
cd "$work/files"
if have arj && [ ! -f "$work/10k.arj" ]; then arj a -r "$work/10k.arj" '*' >/dev/null; fi
if have lha; then
  [ -f "$work/10k-l2.lzh" ] || lha a "$work/10k-l2.lzh" dir* >/dev/null  # level 2, the default
  [ -f "$work/10k-l1.lzh" ] || lha a1 "$work/10k-l1.lzh" dir* >/dev/null
fi
cd "$work"

run_kind() { # run_kind ARCHIVE LABEL CMD... [-- LABEL CMD...]...
  local archive=$1; shift
  [ -f "$archive" ] || { echo "$(basename "$archive"): not made (archiver absent)"; return; }
  local k; k=$(best_time "$KIVZIP" list "$archive")
  printf '\n%-34s %10s %12s\n' "$(basename "$archive") ($(stat -c %s "$archive") bytes)" "seconds" "kivzip is"
  printf '%-34s %10s %12s\n' "kivzip list" "$k" "1.00x"
  while [ $# -gt 0 ]; do
    local label=$1; shift
    local cmd=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmd+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    if ! have "${cmd[0]}"; then printf '%-34s %10s\n' "$label" "absent"; continue; fi
    local t; t=$(best_time "${cmd[@]}")
    printf '%-34s %10s %12s\n' "$label" "$t" "$(ratio "$k" "$t") faster"
  done
}

echo "Each time is the best of $RUNS runs."
run_kind "$work/10k.arj" \
  "arj l" arj l "$work/10k.arj" -- \
  "lsar" lsar "$work/10k.arj" -- \
  "lsar -j" lsar -j "$work/10k.arj"
run_kind "$work/10k-l2.lzh" \
  "lha l (jlha)" lha l "$work/10k-l2.lzh" -- \
  "lhasa l" lhasa l "$work/10k-l2.lzh" -- \
  "lsar" lsar "$work/10k-l2.lzh" -- \
  "lsar -j" lsar -j "$work/10k-l2.lzh"
run_kind "$work/10k-l1.lzh" \
  "lha l (jlha)" lha l "$work/10k-l1.lzh" -- \
  "lhasa l" lhasa l "$work/10k-l1.lzh" -- \
  "lsar" lsar "$work/10k-l1.lzh"
