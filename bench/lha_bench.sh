#!/usr/bin/env bash
# Extraction speed of ARJ and LZH: for each method an archive of a few MB made
# here by arj or jlha's lha, extracted by kivzip and by every peer on this
# machine that decodes it (arj, lha, lhasa, 7z, unar, bsdtar), side by side in
# one run.
#
#   bench/lha_bench.sh [MEGABYTES] [ROUNDS]
#
# BUILD names the build directory (default build-bench; configured and built
# here when it has no kivzip yet).
set -euo pipefail
cd "$(dirname "$0")/.."
MB=${1:-4}
ROUNDS=${2:-5}
BUILD=${BUILD:-build-bench}

if [ ! -x "$BUILD/cli/kivzip" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVZIP_BUILD_TESTS=OFF \
    -DKIVZIP_BUILD_DEMO=OFF >/dev/null
fi
cmake --build "$BUILD" -j 2 --target kivzip >/dev/null
KIVZIP=$(realpath "$BUILD/cli/kivzip")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/arcs"
# Text, program bytes and a little noise, about MB megabytes.
{
  while :; do
    cat /usr/share/common-licenses/* 2>/dev/null
    head -c 200000 "$(command -v bash)"
  done | head -c $((MB * 1048576 * 9 / 10))
  head -c $((MB * 1048576 / 10)) /dev/urandom
} >"$WORK/src/data.bin"

(
  cd "$WORK/src"
  if command -v arj >/dev/null; then
    for m in 1 2 3 4; do arj a -y -m$m "$WORK/arcs/arj-m$m.arj" data.bin >/dev/null 2>&1; done
  fi
  if command -v lha >/dev/null; then
    for m in 5 6 7; do lha a2o$m "$WORK/arcs/lzh-lh$m.lzh" data.bin >/dev/null 2>&1; done
  fi
)

run_tool() {
  local tool=$1 arc=$2 dir=$3
  case $tool in
  kivzip) "$KIVZIP" extract -d "$dir" --overwrite --quiet "$arc" ;;
  arj) (cd "$dir" && arj x -y "$arc") ;;
  lha) (cd "$dir" && lha xq "$arc") ;;
  lhasa) (cd "$dir" && lhasa xq "$arc") ;;
  7z) 7z x -y -bd -o"$dir" "$arc" ;;
  unar) unar -q -f -D -o "$dir" "$arc" ;;
  bsdtar) bsdtar -xf "$arc" -C "$dir" ;;
  esac >/dev/null 2>&1
}

fresh() {
  rm -rf "$1"
  mkdir -p "$1"
}

digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum) | sha256sum; }

TIMEFORMAT='%3R %3U %3S'
timed() {
  local t
  fresh "$3"
  t=$({ time run_tool "$@"; } 2>&1 >/dev/null | tail -1)
  awk '{printf "%.0f %.0f", $1 * 1000, ($2 + $3) * 1000}' <<<"$t"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-16s %-7s %9s %9s %9s %9s\n' "archive (${MB} MB)" tool "wall ms" "ratio" "cpu ms" "ratio"
for arc in "$WORK"/arcs/*; do
  name=$(basename "$arc")
  fresh "$WORK/ref"
  run_tool kivzip "$arc" "$WORK/ref" || { echo "$name: kivzip failed" >&2; exit 1; }
  ref=$(digest "$WORK/ref")
  [ "$(digest "$WORK/src")" = "$ref" ] || { echo "$name: kivzip wrote other bytes" >&2; exit 1; }
  tools=(kivzip)
  declare -A refused=()
  case $name in
  *.arj) peers="arj 7z unar" ;;
  *) peers="lha lhasa 7z unar bsdtar" ;;
  esac
  for peer in $peers; do
    command -v "$peer" >/dev/null || continue
    fresh "$WORK/p"
    if run_tool "$peer" "$arc" "$WORK/p" && [ "$(digest "$WORK/p")" = "$ref" ]; then
      tools+=("$peer")
    else
      refused[$peer]=1
    fi
  done
  declare -A wall=() cpu=()
  for ((r = 0; r < ROUNDS; r++)); do
    for t in "${tools[@]}"; do
      read -r w c <<<"$(timed "$t" "$arc" "$WORK/t")"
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
    printf '%-16s %-7s %9d %8.2fx %9d %8.2fx\n' "$name" "$t" "$w" \
      "$(bc -l <<<"$w / ($base_wall + 0.001)")" "$c" "$(bc -l <<<"$c / ($base_cpu + 0.001)")"
  done
  for p in "${!refused[@]}"; do printf '%-16s %-7s %9s\n' "$name" "$p" "fails"; done
  unset wall cpu refused
done
echo "(medians of $ROUNDS interleaved rounds; ratio = tool / kivzip, above 1: kivzip is faster;"
echo " a peer that fails or writes other bytes than kivzip's CRC-checked output is not timed)"
