#!/usr/bin/env bash
# Builds the benchmark corpus from this machine's own files into DIR:
#   DIR/corpus/...        about 200 MB of text, source and binaries (about 20,000 files)
#   DIR/large.zip         the whole corpus as one entry (corpus.bin), Info-ZIP zip -6
#   DIR/small.zip         the corpus as its files, Info-ZIP zip -6
#   DIR/mem-1m.zip        one entry of 1 MB, and
#   DIR/mem-1g.zip        one entry of about 1 GB, for peak-memory runs
# Files are taken from sorted lists, so the same machine gives the same corpus.
# Usage: bench/make_corpus.sh DIR
set -euo pipefail
export LC_ALL=C

DIR=${1:?usage: make_corpus.sh DIR}
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
CORPUS=$DIR/corpus
LIST=$DIR/corpus.list
command -v zip >/dev/null || { echo "Info-ZIP zip is needed" >&2; exit 1; }

# pick BUDGET_MB MAX_FILE_KB FIND-ARGS...: regular files in sorted order, each
# at most MAX_FILE_KB, until the budget is used; skips files already compressed.
pick() {
  local budget=$(($1 * 1024 * 1024)) max=$(($2 * 1024))
  shift 2
  find "$@" -type f -size +0 -readable \
    ! -name '*.gz' ! -name '*.xz' ! -name '*.bz2' ! -name '*.zst' ! -name '*.lz4' \
    ! -name '*.zip' ! -name '*.jar' ! -name '*.png' ! -name '*.jpg' ! -name '*.gif' \
    ! -name '*.ico' ! -name '*.svgz' ! -name '*.woff*' ! -name '*.mo' ! -name '*.pyc' \
    -printf '%s %p\n' 2>/dev/null | sort -k2 | awk -v budget="$budget" -v max="$max" '
      !full && $1 <= max { if (total + $1 > budget) { full = 1; next }
                           total += $1; sub(/^[0-9]+ /, ""); print }'
}

if [ ! -s "$LIST" ]; then
  {
    pick 80 64 /usr/include /usr/lib/python3 /usr/lib/python3.11     # source
    pick 60 32 /usr/share/doc /usr/share/perl /usr/share/perl5 /usr/share/X11 \
      /usr/share/i18n /usr/share/mime /usr/share/vim /usr/share/zoneinfo \
      /usr/share/common-licenses /usr/share/cmake-3.25                # text and small data
    pick 60 4096 /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1       # binaries
  } | grep -v '[[:cntrl:]]' >"$LIST.tmp"
  mv "$LIST.tmp" "$LIST"
fi

rm -rf "$CORPUS"
mkdir -p "$CORPUS"
# Paths relative to / below the corpus folder; links are copied as the file.
tr '\n' '\0' <"$LIST" | (cd / && xargs -0 cp -L --parents -t "$CORPUS")
find "$CORPUS" -type f | sort >"$DIR/corpus.files"

rm -f "$DIR/corpus.bin" "$DIR/large.zip" "$DIR/small.zip" "$DIR/mem-1m.zip" "$DIR/mem-1g.zip"
tr '\n' '\0' <"$DIR/corpus.files" | xargs -0 cat >"$DIR/corpus.bin"
(cd "$DIR" && zip -q -6 large.zip corpus.bin)
(cd "$CORPUS" && find . -type f | sort | zip -q -6 "$DIR/small.zip" -@)

# Peak-memory entries: 1 MB, and the corpus five times over (about 1 GB).
mkdir -p "$DIR/mem"
head -c 1048576 "$DIR/corpus.bin" >"$DIR/mem/entry.bin"
(cd "$DIR/mem" && zip -q -6 ../mem-1m.zip entry.bin)
for _ in 1 2 3 4 5; do cat "$DIR/corpus.bin"; done >"$DIR/mem/entry.bin"
(cd "$DIR/mem" && zip -q -6 ../mem-1g.zip entry.bin)
rm -rf "$DIR/mem"

echo "corpus: $(wc -l <"$DIR/corpus.files") files, $(($(stat -c %s "$DIR/corpus.bin") / 1048576)) MB"
ls -l "$DIR"/*.zip
