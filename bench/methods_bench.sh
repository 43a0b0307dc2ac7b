#!/usr/bin/env bash
# Extraction speed of the methods other archivers write (Deflate64, bzip2,
# LZMA, xz, Zstandard, PPMd) and of encrypted entries (traditional, AES-256): kivzip
# against every peer here that decodes the archive (7z, unzip, bsdtar), side by
# side in one run. One archive of a few MB per method, made here by 7z; the
# Zstandard entry and an xz entry of several blocks are the zstd and xz
# programs' output in hand-made ZIP records.
#
#   bench/methods_bench.sh [MEGABYTES] [ROUNDS]
#
# BUILD names the build directory (default build-bench); ONLY, a pattern,
# keeps the archives whose names match it (ONLY='bzip2|xz|zstd'). A run at
# 4 MB and one at 40 MB tell start-up from throughput.
set -euo pipefail
cd "$(dirname "$0")/.."
MB=${1:-4}
ROUNDS=${2:-5}
BUILD=${BUILD:-build-bench}
. bench/common.sh

if [ ! -x "$BUILD/cli/kivzip" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVZIP_BUILD_TESTS=OFF \
    -DKIVZIP_BUILD_DEMO=OFF >/dev/null
fi
cmake --build "$BUILD" -j 2 --target kivzip >/dev/null
KIVZIP=$(realpath "$BUILD/cli/kivzip")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/zips"
# Text and binaries of this machine, about MB megabytes as one file.
{
  find /usr/include -type f -name '*.h' | sort | xargs cat 2>/dev/null | head -c $((MB * 700000))
  find /usr/bin -maxdepth 1 -type f | sort | head -40 | xargs cat 2>/dev/null | head -c $((MB * 300000))
} >"$WORK/src/data.bin" || true

ONLY=${ONLY:-.}
want() { [[ $(basename "$1") =~ $ONLY ]]; }
make7z() { want "${@: -2:1}" || return 0; (cd "$WORK/src" && 7z a -tzip "$@" >/dev/null); }
make7z -mm=Deflate64 "$WORK/zips/deflate64.zip" data.bin
make7z -mm=BZip2 "$WORK/zips/bzip2.zip" data.bin
make7z -mm=LZMA "$WORK/zips/lzma.zip" data.bin
make7z -mm=xz "$WORK/zips/xz.zip" data.bin
make7z -mm=PPMd "$WORK/zips/ppmd.zip" data.bin
make7z -mx=9 -mm=PPMd "$WORK/zips/ppmd-cutoff.zip" data.bin
make7z -mem=ZipCrypto -pPW "$WORK/zips/zipcrypto-deflate.zip" data.bin
make7z -mem=AES256 -pPW "$WORK/zips/aes256-deflate.zip" data.bin
# hand_zip METHOD PACKED ZIP: data.bin, compressed as PACKED, in a hand-made record.
hand_zip() {
  python3 - "$1" "$WORK/src/data.bin" "$2" "$3" <<'PY'
import struct, sys, zlib
method = int(sys.argv[1]); raw = open(sys.argv[2], 'rb').read(); packed = open(sys.argv[3], 'rb').read()
crc = zlib.crc32(raw); name = b'data.bin'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, method, 0, 0x5821, crc, len(packed),
                    len(raw), len(name), 0) + name
cen = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 63, 63, 0, method, 0, 0x5821, crc, len(packed),
                  len(raw), len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cen), len(local) + len(packed), 0)
open(sys.argv[4], 'wb').write(local + packed + cen + end)
PY
}
if command -v zstd >/dev/null && want zstd.zip; then
  zstd -q -19 -c "$WORK/src/data.bin" >"$WORK/data.zst"
  hand_zip 93 "$WORK/data.zst" "$WORK/zips/zstd.zip"
fi
# xz of several blocks with their sizes, as xz -T writes it (7z writes one block).
if command -v xz >/dev/null && want xz-blocks.zip; then
  xz -q -T2 --block-size=1MiB -c "$WORK/src/data.bin" >"$WORK/data.xz"
  hand_zip 95 "$WORK/data.xz" "$WORK/zips/xz-blocks.zip"
fi

run_tool() {
  local tool=$1 zip=$2 dir=$3
  case $tool in
  kivzip) "$KIVZIP" extract -d "$dir" --overwrite --quiet --password PW "$zip" ;;
  unzip) unzip -qqo -P PW "$zip" -d "$dir" ;;
  7z) 7z x -y -bd -pPW -o"$dir" "$zip" ;;
  bsdtar) bsdtar -x --passphrase PW -f "$zip" -C "$dir" ;;
  esac >/dev/null 2>&1
}

compare_header "archive (${MB} MB)"
for zip in "$WORK"/zips/*.zip; do
  compare_tools "$(basename "$zip")" "$zip" "$WORK" 7z unzip bsdtar || exit 1
done
compare_footer
