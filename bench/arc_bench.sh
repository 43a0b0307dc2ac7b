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

fresh() {
  rm -rf "$1"
  mkdir -p "$1"
}

# Contents by name, letter case aside (nomarch writes lower-case names).
digest() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum |
    awk '{print $1, tolower($2)}' | sort) | sha256sum
}

TIMEFORMAT='%3R %3U %3S'
timed() {
  local t
  fresh "$3"
  t=$({ time run_tool "$@"; } 2>&1 >/dev/null | tail -1)
  awk '{printf "%.0f %.0f", $1 * 1000, ($2 + $3) * 1000}' <<<"$t"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-12s %-8s %9s %9s %9s %9s\n' "method" tool "wall ms" "ratio" "cpu ms" "ratio"
for a in "$WORK"/arcs/m*.arc; do
  name=$(basename "$a" .arc)
  fresh "$WORK/ref"
  run_tool kivzip "$a" "$WORK/ref" || { echo "$name: kivzip failed" >&2; exit 1; }
  ref=$(digest "$WORK/ref")
  tools=(kivzip)
  declare -A refused=()
  for peer in arc nomarch unar; do
    command -v "$peer" >/dev/null || continue
    fresh "$WORK/p"
    if run_tool "$peer" "$a" "$WORK/p" && [ "$(digest "$WORK/p")" = "$ref" ]; then
      tools+=("$peer")
    else
      refused[$peer]=1
    fi
  done
  declare -A wall=() cpu=()
  for ((r = 0; r < ROUNDS; r++)); do
    for t in "${tools[@]}"; do
      read -r w c <<<"$(timed "$t" "$a" "$WORK/t")"
      wall[$t]+="$w "
      cpu[$t]+="$c "
    done
  done
  med() { tr ' ' '\n' <<<"$1" | grep . | median; }
  base_wall=$(med "${wall[kivzip]}")
  base_cpu=$(med "${cpu[kivzip]}")
  for t in "${tools[@]}"; do
    w=$(med "${wall[$t]}")
    c=$(med "${cpu[$t]}")
    printf '%-12s %-8s %9d %8.2fx %9d %8.2fx\n' "$name" "$t" "$w" \
      "$(bc -l <<<"$w / ($base_wall + 0.001)")" "$c" "$(bc -l <<<"$c / ($base_cpu + 0.001)")"
  done
  for p in "${!refused[@]}"; do printf '%-12s %-8s %9s\n' "$name" "$p" "fails"; done
  unset wall cpu refused
done
echo "(medians of $ROUNDS interleaved rounds; ratio = tool / kivzip, above 1: kivzip is faster;"
echo " a peer that fails or writes other bytes than kivzip's CRC-checked output is not timed)"
