#!/usr/bin/env bash
# Extraction speed of the methods other archivers write (Deflate64, bzip2,
# LZMA, xz, Zstandard) and of encrypted entries (traditional, AES-256): kivzip
# against every peer here that decodes the archive (7z, unzip, bsdtar), side by
# side in one run. One archive of a few MB per method, made here by 7z; the
# Zstandard entry is the zstd program's output in a hand-made ZIP record.
#
#   bench/methods_bench.sh [MEGABYTES] [ROUNDS]
#
# BUILD names the build directory (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
MB=${1:-4}
ROUNDS=${2:-5}
BUILD=${BUILD:-build-bench}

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

make7z() { (cd "$WORK/src" && 7z a -tzip "$@" >/dev/null); }
make7z -mm=Deflate64 "$WORK/zips/deflate64.zip" data.bin
make7z -mm=BZip2 "$WORK/zips/bzip2.zip" data.bin
make7z -mm=LZMA "$WORK/zips/lzma.zip" data.bin
make7z -mm=xz "$WORK/zips/xz.zip" data.bin
make7z -mem=ZipCrypto -pPW "$WORK/zips/zipcrypto-deflate.zip" data.bin
make7z -mem=AES256 -pPW "$WORK/zips/aes256-deflate.zip" data.bin
if command -v zstd >/dev/null; then
  zstd -q -19 -c "$WORK/src/data.bin" >"$WORK/data.zst"
  python3 - "$WORK/src/data.bin" "$WORK/data.zst" "$WORK/zips/zstd.zip" <<'PY'
import struct, sys, zlib
raw = open(sys.argv[1], 'rb').read(); packed = open(sys.argv[2], 'rb').read()
crc = zlib.crc32(raw); name = b'data.bin'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, 93, 0, 0x5821, crc, len(packed),
                    len(raw), len(name), 0) + name
cen = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 63, 63, 0, 93, 0, 0x5821, crc, len(packed),
                  len(raw), len(name), 0, 0, 0, 0, 0, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cen), len(local) + len(packed), 0)
open(sys.argv[3], 'wb').write(local + packed + cen + end)
PY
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

printf '%-24s %-7s %9s %9s %9s %9s\n' "archive (${MB} MB)" tool "wall ms" "ratio" "cpu ms" "ratio"
for zip in "$WORK"/zips/*.zip; do
  name=$(basename "$zip")
  fresh "$WORK/ref"
  run_tool kivzip "$zip" "$WORK/ref" || { echo "$name: kivzip failed" >&2; exit 1; }
  ref=$(digest "$WORK/ref")
  tools=(kivzip)
  declare -A refused=()
  for peer in 7z unzip bsdtar; do
    command -v "$peer" >/dev/null || continue
    fresh "$WORK/p"
    if run_tool "$peer" "$zip" "$WORK/p" && [ "$(digest "$WORK/p")" = "$ref" ]; then
      tools+=("$peer")
    else
      refused[$peer]=1
    fi
  done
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
