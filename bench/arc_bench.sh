#!/usr/bin/env bash
# Extraction speed of ARC and PAK methods: kivzip against arc, nomarch and
# unar, side by side in one run. Archives of a few MB per method: arc writes
# stored, packed, squeezed, crunched (8) and squashed (9) from shaped inputs;
# the tests' encoder writes the older crunched methods 5-7.
#
#   bench/arc_bench.sh [MEGABYTES] [ROUNDS]
#
# BUILD names the build directory (default build-bench; configured and built
# here when it has no benchmark tools yet).
set -euo pipefail
cd "$(dirname "$0")/.."
MB=${1:-4}
ROUNDS=${2:-7}
BUILD=${BUILD:-build-bench}
. bench/common.sh
command -v arc >/dev/null || { echo "arc is needed to make the archives" >&2; exit 1; }

if [ ! -x "$BUILD/bench/make_arc_bench" ] || [ ! -x "$BUILD/cli/kivzip" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVZIP_BUILD_BENCH=ON \
    -DKIVZIP_BUILD_TESTS=OFF -DKIVZIP_BUILD_DEMO=OFF >/dev/null
fi
cmake --build "$BUILD" -j 2 --target kivzip make_arc_bench >/dev/null
KIVZIP=$(realpath "$BUILD/cli/kivzip")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in/squeeze" "$WORK/arcs"
"$BUILD/bench/make_arc_bench" "$WORK/in" "$MB"
mv "$WORK"/in/m[567].arc "$WORK/arcs/"
# arc keeps 8.3 names; it picks the method per file, checked below.
(cd "$WORK/in" && arc a ../arcs/m2.arc STORED.BIN && arc a ../arcs/m3.arc PACKED.BIN &&
  arc a ../arcs/m8.arc TEXT.TXT && arc aq ../arcs/m9.arc TEXT.TXT) >/dev/null
(cd "$WORK/in/squeeze" && arc a ../../arcs/m4.arc ./*.TXT) >/dev/null
for a in "$WORK"/arcs/m*.arc; do
  want=$(basename "$a" .arc)
  want=${want#m}
  got=$(od -An -tu1 -j1 -N1 "$a" | tr -d ' ')
  [ "$got" = "$want" ] || echo "$(basename "$a"): arc chose method $got first" >&2
done

# One extraction of archive $2 into the empty directory $3 by tool $1.
run_tool() {
  local tool=$1 arc=$2 dir=$3
  case $tool in
  kivzip) "$KIVZIP" extract -d "$dir" --overwrite "$arc" ;;
  arc) (cd "$dir" && arc xo "$arc") ;;
  nomarch) (cd "$dir" && nomarch "$arc") ;;
  unar) unar -q -f -D -o "$dir" "$arc" ;;
  esac >/dev/null 2>&1
}

# Contents by name, letter case aside (nomarch writes lower-case names).
tree_digest() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum |
    awk '{print $1, tolower($2)}' | sort) | sha256sum
}

NAME_WIDTH=12
compare_header method
for a in "$WORK"/arcs/m*.arc; do
  compare_tools "$(basename "$a" .arc)" "$a" "$WORK" arc nomarch unar || exit 1
done
compare_footer
