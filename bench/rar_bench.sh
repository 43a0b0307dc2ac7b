#!/usr/bin/env bash
# RAR extraction speed: `kivzip extract` against every peer on this machine
# that decodes the archive (unar, bsdtar, a small program over libunarr), side
# by side in one run. Each tool extracts every entry of the archive once per
# launch into a scratch directory, CRCs checked; a peer that fails or writes
# other files than kivzip is not timed. The row "decoders" is our decoders
# alone, in memory, for scale.
#
#   bench/rar_bench.sh [ROUNDS] [ARCHIVE...]
#
# BATCH (default 10): runs timed together in each round.
# Without archives: the RAR fixtures of ../shared/fixtures. BUILD names the
# build directory (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-7}
shift || true
BUILD=${BUILD:-build-bench}
. bench/common.sh
archives=("$@")
if [ ${#archives[@]} -eq 0 ]; then
  for f in ../shared/fixtures/*/*.rar; do
    case $f in *rar5*) continue ;; esac
    archives+=("$f")
  done
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVZIP_BUILD_BENCH=ON \
  -DKIVZIP_BUILD_TESTS=OFF -DKIVZIP_BUILD_DEMO=OFF >/dev/null
targets=(rar_decode_bench kivzip)
grep -q '^unarr_extract:' <(ninja -C "$BUILD" -t targets all 2>/dev/null) && targets+=(unarr_extract)
cmake --build "$BUILD" -j 2 --target "${targets[@]}" >/dev/null
KIVZIP=$(realpath "$BUILD/cli/kivzip")
DECODERS=$(realpath "$BUILD/bench/rar_decode_bench")
UNARR=$(realpath "$BUILD/bench/unarr_extract" 2>/dev/null || true)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

run_tool() {
  local tool=$1 rar=$2 dir=$3
  case $tool in
  ours) "$KIVZIP" extract --quiet --overwrite -d "$dir" "$rar" ;;
  decoders) "$DECODERS" "$rar" ;;
  unar) unar -q -f -D -o "$dir" "$rar" ;;
  bsdtar) bsdtar -xf "$rar" -C "$dir" ;;
  unarr) "$UNARR" -d "$dir" "$rar" ;;
  esac >/dev/null 2>&1
}

# BATCH runs in a row are timed together (each into a fresh folder made
# beforehand), so that runs of a few milliseconds are not lost in the timer's
# millisecond steps; the figures are per run.
BATCH=${BATCH:-10}
TIMEFORMAT='%3R %3U %3S'
timed() {
  local t i
  rm -rf "$3"
  for ((i = 0; i < BATCH; i++)); do mkdir -p "$3/$i"; done
  t=$({ time for ((i = 0; i < BATCH; i++)); do run_tool "$1" "$2" "$3/$i"; done; } 2>&1 >/dev/null | tail -1)
  awk -v n="$BATCH" '{printf "%.2f %.2f", $1 * 1000 / n, ($2 + $3) * 1000 / n}' <<<"$t"
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-44s %-7s %9s %8s %9s %8s\n' archive tool "wall ms" ratio "cpu ms" ratio
for rar in "${archives[@]}"; do
  name=$(basename "$rar")
  rm -rf "$WORK/x" && mkdir -p "$WORK/x"
  run_tool ours "$rar" "$WORK/x" || { echo "$name: kivzip fails, skipped" >&2; continue; }
  tools=(ours decoders)
  for peer in unar bsdtar unarr; do
    case $peer in
    unarr) [ -n "$UNARR" ] || continue ;;
    *) command -v "$peer" >/dev/null || continue ;;
    esac
    rm -rf "$WORK/p" && mkdir -p "$WORK/p"
    # A peer that fails on this archive (bsdtar on RAR 1.5/2.0 and solid
    # archives, libunarr on RAR 1.5) is not timed.
    run_tool "$peer" "$rar" "$WORK/p" && [ "$(tree_digest "$WORK/p")" = "$(tree_digest "$WORK/x")" ] &&
      tools+=("$peer")
  done
  declare -A wall=() cpu=()
  for ((r = 0; r < ROUNDS; r++)); do
    for t in "${tools[@]}"; do
      read -r w c <<<"$(timed "$t" "$rar" "$WORK/t")"
      wall[$t]+="$w "
      cpu[$t]+="$c "
    done
  done
  ow=$(tr ' ' '\n' <<<"${wall[ours]}" | grep . | median)
  oc=$(tr ' ' '\n' <<<"${cpu[ours]}" | grep . | median)
  for t in "${tools[@]}"; do
    w=$(tr ' ' '\n' <<<"${wall[$t]}" | grep . | median)
    c=$(tr ' ' '\n' <<<"${cpu[$t]}" | grep . | median)
    # Ratio: the peer's time over ours (above 1: we are faster).
    printf '%-44s %-7s %9s %8s %9s %8s\n' "$name" "$t" "$w" \
      "$(awk -v a="$ow" -v b="$w" 'BEGIN { printf "%.2fx", b / a }')" "$c" \
      "$(awk -v a="$oc" -v b="$c" 'BEGIN { if (a > 0) printf "%.2fx", b / a; else print "-" }')"
  done
  unset wall cpu
done
