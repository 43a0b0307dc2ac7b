#!/usr/bin/env bash
# System calls per extracted file, side by side in one run: kivzip extract
# against unzip, 7z and bsdtar on small.zip of make_corpus.sh (about 20,000
# files), counted by strace -c -f, with the busiest calls of each.
# Usage: [KIVZIP=...] bench/syscalls_bench.sh CORPUS_DIR
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

DIR=${1:?usage: syscalls_bench.sh CORPUS_DIR (made by make_corpus.sh)}
A=$DIR/small.zip
[ -f "$A" ] || { echo "$A missing: run bench/make_corpus.sh $DIR" >&2; exit 2; }
[ -x "$KIVZIP" ] || { echo "$KIVZIP is not built" >&2; exit 2; }
have strace || { echo "strace is needed" >&2; exit 2; }
OUT=$(mktemp -d "${TMPDIR:-/tmp}/kivzip-syscalls-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
files=$(unzip -Zt "$A" | awk '{ print $1 }')
echo "== $A: $files entries"

# count LABEL CMD...: total calls of CMD extracting into an empty folder.
count() {
  local label=$1
  shift
  rm -rf "$OUT/x"
  mkdir "$OUT/x"
  strace -f -c -o "$OUT/$label.txt" "$@" >/dev/null 2>&1 || true
  awk 'NR > 2 && $4 ~ /^[0-9]+$/ && $NF != "total" { s += $4 } END { print s + 0 }' "$OUT/$label.txt"
}
k=$(count kivzip "$KIVZIP" extract -d "$OUT/x" --overwrite "$A")
printf '  %-10s %10s %9s %10s   %s\n' extractor calls per-file "kivzip is" "busiest calls"
row() { # row LABEL CALLS
  printf '  %-10s %10d %9.2f %10s   %s\n' "$1" "$2" "$(awk -v c="$2" -v f="$files" 'BEGIN { print c / f }')" \
    "$(awk -v a="$k" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')" \
    "$(awk 'NR > 2 && $4 ~ /^[0-9]+$/ && $NF != "total" { print $4, $NF }' "$OUT/$1.txt" | sort -rn | head -n 4 |
      awk '{ printf "%s %s  ", $2, $1 }')"
}
row kivzip "$k"
have unzip && row unzip "$(count unzip unzip -qq -o "$A" -d "$OUT/x")"
have 7z && row 7z "$(count 7z 7z x -y "-o$OUT/x" "$A")"
have bsdtar && row bsdtar "$(count bsdtar bsdtar -xf "$A" -C "$OUT/x")"
