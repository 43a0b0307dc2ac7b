#!/usr/bin/env bash
# Extraction speed and memory, side by side in one run: kivzip extract against
# unzip, 7z and bsdtar on the archives of make_corpus.sh (one large entry;
# about 20,000 small files), best of RUNS wall times (default 3), and the peak
# resident memory of kivzip extracting a 1 MB and a 1 GB entry.
# Usage: [KIVZIP=...] [RUNS=N] bench/extract_bench.sh CORPUS_DIR
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-3}
. "$here/common.sh"

DIR=${1:?usage: extract_bench.sh CORPUS_DIR (made by make_corpus.sh)}
for f in large.zip small.zip mem-1m.zip mem-1g.zip; do
  [ -f "$DIR/$f" ] || { echo "$DIR/$f missing: run bench/make_corpus.sh $DIR" >&2; exit 2; }
done
[ -x "$KIVZIP" ] || { echo "$KIVZIP is not built" >&2; exit 2; }
OUT=$(mktemp -d "${TMPDIR:-/tmp}/kivzip-extract-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT

# fresh CMD...: runs CMD in an emptied output folder (the emptying is timed
# too, alike for every extractor; it is small against the extraction).
fresh() {
  rm -rf "$OUT/x"
  mkdir "$OUT/x"
  "$@"
}

for archive in large.zip small.zip; do
  A=$DIR/$archive
  read -r entries bytes < <(unzip -Zt "$A" | awk '{ print $1, $3 }')
  echo "== $archive: $entries entries, $((bytes / 1048576)) MB unpacked"
  printf '  %-16s %9s %9s %10s\n' extractor seconds MB/s "kivzip is"
  k=$(best_time fresh "$KIVZIP" extract -d "$OUT/x" --overwrite "$A")
  [ -n "$(ls -A "$OUT/x")" ] || echo "  (kivzip wrote nothing: check the command)" >&2
  row() { # row LABEL SECONDS
    printf '  %-16s %9s %9s %10s\n' "$1" "$2" "$(awk -v b="$bytes" -v t="$2" \
      'BEGIN { printf "%.1f", b / 1e6 / t }')" "$(ratio "$k" "$2")"
  }
  row "kivzip extract" "$k"
  have unzip && row "unzip -qq -o" "$(best_time fresh unzip -qq -o "$A" -d "$OUT/x")"
  have 7z && row "7z x -y" "$(best_time fresh 7z x -y "-o$OUT/x" "$A")"
  have bsdtar && row "bsdtar -xf" "$(best_time fresh bsdtar -xf "$A" -C "$OUT/x")"
done

echo "== peak resident memory of kivzip extract, one entry"
for archive in mem-1m.zip mem-1g.zip; do
  size=$(unzip -Zt "$DIR/$archive" | awk '{ print $3 }')
  rm -rf "$OUT/x"
  mkdir "$OUT/x"
  kb=$(peak_kb "$KIVZIP" extract -d "$OUT/x" --overwrite "$DIR/$archive")
  printf '  %-12s entry %5d MB   peak RSS %6.1f MB\n' "$archive" $((size / 1048576)) \
    "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')"
done
