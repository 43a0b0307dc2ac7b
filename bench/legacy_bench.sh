#!/usr/bin/env bash
# Extraction speed of the legacy ZIP methods (shrink, reduce, implode): kivzip
# against every peer on this machine that decodes the method, side by side in
# one run. The archives (a few MB each) come from the test encoders.
#
#   bench/legacy_bench.sh [MEGABYTES] [ROUNDS]
#
# BUILD names the build directory (default build-bench; configured and built
# here when it has no benchmark tools yet).
set -euo pipefail
cd "$(dirname "$0")/.."
MB=${1:-4}
ROUNDS=${2:-7}
BUILD=${BUILD:-build-bench}

if [ ! -x "$BUILD/bench/make_legacy_zips_bench" ] || [ ! -x "$BUILD/cli/kivzip" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVZIP_BUILD_BENCH=ON \
    -DKIVZIP_BUILD_TESTS=OFF -DKIVZIP_BUILD_DEMO=OFF >/dev/null
fi
cmake --build "$BUILD" -j 2 --target kivzip make_legacy_zips_bench >/dev/null
KIVZIP=$(realpath "$BUILD/cli/kivzip")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/make_legacy_zips_bench" "$WORK/zips" "$MB" >/dev/null

# One extraction of archive $2 into the empty directory $3 by tool $1.
run_tool() {
  local tool=$1 zip=$2 dir=$3
  case $tool in
  kivzip) "$KIVZIP" extract -d "$dir" --overwrite "$zip" ;;
  unzip) unzip -qqo "$zip" -d "$dir" ;;
  7z) 7z x -y -bd -o"$dir" "$zip" ;;
  unar) unar -q -f -D -o "$dir" "$zip" ;;
  esac >/dev/null 2>&1
}

fresh() {
  rm -rf "$1"
  mkdir -p "$1"
}

digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum) | sha256sum; }

# Wall and CPU (user + system) milliseconds of one run, as "WALL CPU".
TIMEFORMAT='%3R %3U %3S'
timed() {
  local t
  fresh "$3"
  t=$({ time run_tool "$@"; } 2>&1 >/dev/null | tail -1)
  awk '{printf "%.0f %.0f", $1 * 1000, ($2 + $3) * 1000}' <<<"$t"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-24s %-7s %9s %9s %9s %9s\n' "archive (${MB} MB)" tool "wall ms" "ratio" "cpu ms" "ratio"
for zip in "$WORK"/zips/*.zip; do
  name=$(basename "$zip")
  # Which tools decode this archive: kivzip checks every CRC, so its output
  # is the reference; a peer that fails or differs is not timed.
  fresh "$WORK/ref"
  run_tool kivzip "$zip" "$WORK/ref" || { echo "$name: kivzip failed" >&2; exit 1; }
  ref=$(digest "$WORK/ref")
  tools=(kivzip)
  declare -A refused=()
  for peer in unzip 7z unar; do
    command -v "$peer" >/dev/null || continue
    fresh "$WORK/p"
    if run_tool "$peer" "$zip" "$WORK/p" && [ "$(digest "$WORK/p")" = "$ref" ]; then
      tools+=("$peer")
    else
      refused[$peer]=1
    fi
  done
  # Rounds interleave the tools, so a slow moment of the machine hits all.
  declare -A wall=() cpu=()
  for ((r = 0; r < ROUNDS; r++)); do
    for t in "${tools[@]}"; do
      read -r w c <<<"$(timed "$t" "$zip" "$WORK/t")"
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
    printf '%-24s %-7s %9d %8.2fx %9d %8.2fx\n' "$name" "$t" "$w" \
      "$(bc -l <<<"$w / ($base_wall + 0.001)")" "$c" "$(bc -l <<<"$c / ($base_cpu + 0.001)")"
  done
  for p in "${!refused[@]}"; do printf '%-24s %-7s %9s\n' "$name" "$p" "fails"; done
  unset wall cpu refused
done
echo "(medians of $ROUNDS interleaved rounds; ratio = tool / kivzip, above 1: kivzip is faster;"
echo " a peer that fails or writes other bytes than kivzip's CRC-checked output is not timed)"
