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
. bench/common.sh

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
  # The loop ends when head has enough and the next write fails.
  while cat /usr/share/common-licenses/* 2>/dev/null && head -c 200000 "$(command -v bash)"; do
    :
  done | head -c $((MB * 1048576 * 9 / 10)) || true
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

NAME_WIDTH=16
compare_header "archive (${MB} MB)"
for arc in "$WORK"/arcs/*; do
  name=$(basename "$arc")
  # The source is known here, so kivzip's output is checked against it too.
  clean_dir "$WORK/own"
  run_tool kivzip "$arc" "$WORK/own" || { echo "$name: kivzip failed" >&2; exit 1; }
  [ "$(tree_digest "$WORK/src")" = "$(tree_digest "$WORK/own")" ] ||
    { echo "$name: kivzip wrote other bytes" >&2; exit 1; }
  case $name in
  *.arj) peers=(arj 7z unar) ;;
  *) peers=(lha lhasa 7z unar bsdtar) ;;
  esac
  compare_tools "$name" "$arc" "$WORK" "${peers[@]}" || exit 1
done
compare_footer
