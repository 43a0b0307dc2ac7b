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
. bench/common.sh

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

compare_header "archive (${MB} MB)"
for zip in "$WORK"/zips/*.zip; do
  compare_tools "$(basename "$zip")" "$zip" "$WORK" unzip 7z unar || exit 1
done
compare_footer
