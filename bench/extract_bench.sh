#!/usr/bin/env bash
# Extraction speed and memory, side by side in one run: kivzip extract against
# unzip, 7z and bsdtar on the archives of make_corpus.sh (one large entry;
# about 20,000 small files), best of RUNS wall times, and the peak resident
# memory of kivzip extracting a 1 MB and a 1 GB entry.
# Usage: bench/extract_bench.sh CORPUS_DIR [KIVZIP] [RUNS]
set -euo pipefail
export LC_ALL=C

DIR=${1:?usage: extract_bench.sh CORPUS_DIR [KIVZIP] [RUNS]}
KIVZIP=${2:-$(dirname "$0")/../build/cli/kivzip}
RUNS=${3:-3}
OUT=$(mktemp -d "${TMPDIR:-/tmp}/kivzip-extract-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT

for f in large.zip small.zip mem-1m.zip mem-1g.zip; do
  [ -f "$DIR/$f" ] || { echo "$DIR/$f missing: run bench/make_corpus.sh $DIR" >&2; exit 2; }
done
if [ ! -x "$KIVZIP" ]; then
  echo "$KIVZIP is not built" >&2
  exit 2
fi

# best COMMAND...: the shortest wall time of RUNS runs, each into an empty folder.
best() {
  local best=""
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$OUT/x"
    mkdir -p "$OUT/x"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; echo "nan"; return; }
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
  done
  echo "$best"
}

for archive in large.zip small.zip; do
  A=$DIR/$archive
  bytes=$(unzip -Zt "$A" | awk '{ print $3 }')
  echo "== $archive: $(unzip -Zt "$A" | awk '{ print $1 }') entries, $((bytes / 1048576)) MB unpacked"
  tk=$(best "$KIVZIP" extract -d "$OUT/x" --overwrite "$A")
  results=("kivzip extract|$tk")
  command -v unzip >/dev/null && results+=("unzip -qq -o|$(best unzip -qq -o "$A" -d "$OUT/x")")
  command -v 7z >/dev/null && results+=("7z x -y|$(best 7z x -y "-o$OUT/x" "$A")")
  command -v bsdtar >/dev/null && results+=("bsdtar -xf|$(best bsdtar -xf "$A" -C "$OUT/x")")
  for r in "${results[@]}"; do
    name=${r%%|*}
    t=${r##*|}
    speed=$(awk -v t="$t" -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 / t }')
    ratio=$(awk -v t="$t" -v k="$tk" 'BEGIN { printf "%.2f", t / k }')
    printf "  %-16s %7.3f s %8s MB/s   time / kivzip's: %s\n" "$name" "$t" "$speed" "$ratio"
  done
done

echo "== peak resident memory, kivzip extract of one entry"
for archive in mem-1m.zip mem-1g.zip; do
  rm -rf "$OUT/x"
  mkdir -p "$OUT/x"
  /usr/bin/time -v "$KIVZIP" extract -d "$OUT/x" --overwrite "$DIR/$archive" >/dev/null 2>"$OUT/time.txt" || true
  kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$OUT/time.txt")
  size=$(unzip -Zt "$DIR/$archive" | awk '{ print $3 }')
  printf "  %-12s entry %6d MB   peak RSS %6.1f MB\n" "$archive" $((size / 1048576)) "$(echo "$kb" | awk '{ print $1 / 1024 }')"
done
