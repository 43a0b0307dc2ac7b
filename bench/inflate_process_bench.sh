#!/usr/bin/env bash
# Inflate as a whole process, side by side in one run: "kivzip test" of one
# large deflated entry (start, reading the archive, Inflate, CRC-32; user +
# system CPU time) against libdeflate decoding the same stream in memory and
# taking its CRC-32, best of RUNS rounds (default 7), on three corpora:
#   large.zip   the make_corpus.sh corpus (text, source and binaries)
#   text.zip    its text and source files only
#   packed.zip  already-compressed files (gzip'd manual pages and documents),
#               deflated again: mostly stored and near-random blocks
# The last two are made in CORPUS_DIR on first use.
# Usage: [KIVZIP=...] [RUNS=N] bench/inflate_process_bench.sh CORPUS_DIR
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-7}
. "$here/common.sh"
BENCH=${BENCH:-$(dirname "$KIVZIP")/../bench/inflate_bench}

DIR=${1:?usage: inflate_process_bench.sh CORPUS_DIR (made by make_corpus.sh)}
[ -f "$DIR/large.zip" ] && [ -f "$DIR/corpus.files" ] ||
  { echo "$DIR/large.zip missing: run bench/make_corpus.sh $DIR" >&2; exit 2; }
[ -x "$KIVZIP" ] || { echo "$KIVZIP is not built" >&2; exit 2; }
[ -x "$BENCH" ] || { echo "$BENCH is not built (-DKIVZIP_BUILD_BENCH=ON)" >&2; exit 2; }

one_entry_zip() { # one_entry_zip ZIP NAME: the bytes on stdin as one deflated entry
  local tmp
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kivzip-inflate-bench.XXXXXX")
  cat >"$tmp/$2"
  (cd "$tmp" && zip -q -6 "$1" "$2")
  rm -rf "$tmp"
}
if [ ! -f "$DIR/text.zip" ]; then
  grep -E '/corpus/usr/(include|share|lib/python3)' "$DIR/corpus.files" | tr '\n' '\0' |
    xargs -0 cat | one_entry_zip "$DIR/text.zip" text.bin
fi
if [ ! -f "$DIR/packed.zip" ]; then
  find /usr/share/man /usr/share/doc -type f -name '*.gz' -size +1k 2>/dev/null | sort |
    tr '\n' '\0' | xargs -0 cat | head -c 120000000 | one_entry_zip "$DIR/packed.zip" packed.bin
fi

for archive in large.zip text.zip packed.zip; do
  "$BENCH" --process "$KIVZIP" "$DIR/$archive" "$RUNS"
done
