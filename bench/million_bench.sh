#!/usr/bin/env bash
# Per-entry cost at 10,000, 100,000 and 1,000,000 entries: ZIPs of empty
# stored files in 1,000 folders. kivzip list, list --json, test and extract
# against unzip and bsdtar, side by side in one run: CPU seconds (user+sys)
# and peak memory of one run each, ratio = peer / kivzip (above 1: kivzip is
# faster). Time should grow linearly with the entries and memory stay flat.
# Usage: [KIVZIP=...] bench/million_bench.sh [WORK_DIR] [COUNTS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
work=${1:-$(mktemp -d)}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000 1000000)
mkdir -p "$work"

make_zip() { # make_zip FILE COUNT: written directly, zipfile is too slow here
  python3 - "$1" "$2" <<'PY'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
loc, cen = bytearray(), bytearray()
for i in range(n):
    name = b"d%04d/f%07d.txt" % (i % 1000, i)
    off = len(loc)
    loc += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name
    cen += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0, 0, 0, 0x21, 0, 0, 0,
                       len(name), 0, 0, 0, 0, 0o100644 << 16, off) + name
with open(path, "wb") as f:
    f.write(loc)
    f.write(cen)
    if n > 0xFFFF:
        f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(cen), len(loc)))
        f.write(struct.pack("<IIQI", 0x07064B50, 0, len(loc) + len(cen), 1))
    k = min(n, 0xFFFF)
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, k, k, len(cen), len(loc), 0))
PY
}

# cpu_mem CMD...: "CPU_SECONDS PEAK_KB" of one run, output discarded.
cpu_mem() {
  /usr/bin/time -f '%U %S %M' "$@" 2>&1 >/dev/null | tail -n 1 |
    awk '{ printf "%.2f %d\n", $1 + $2, $3 }'
}

printf '%-9s %-26s %9s %9s %10s\n' entries command "cpu s" "peak MB" "kivzip is"
for n in "${counts[@]}"; do
  zip=$work/m$n.zip
  [ -f "$zip" ] || make_zip "$zip" "$n"
  row() { # row LABEL CPU KB [KIVZIP_CPU]
    printf '%-9s %-26s %9s %9.1f %10s\n' "$n" "$1" "$2" "$(awk -v k="$3" 'BEGIN { print k / 1024 }')" \
      "${4:+$(ratio "$4" "$2")}"
  }
  out=$work/out
  read -r c m < <(cpu_mem "$KIVZIP" list "$zip"); row "kivzip list" "$c" "$m"; kl=$c
  read -r c m < <(cpu_mem "$KIVZIP" list --json "$zip")
  row "kivzip list --json" "$c" "$m"
  printf '%-9s %-26s %9s\n' "" "  (json / text listing)" "$(ratio "$kl" "$c" | tr -d x)"
  have unzip && { read -r c m < <(cpu_mem unzip -l "$zip"); row "unzip -l" "$c" "$m" "$kl"; }
  read -r c m < <(cpu_mem "$KIVZIP" test "$zip"); row "kivzip test" "$c" "$m"; kt=$c
  have unzip && { read -r c m < <(cpu_mem unzip -t "$zip"); row "unzip -t" "$c" "$m" "$kt"; }
  have unzip && { read -r c m < <(cpu_mem unzip -tq "$zip"); row "unzip -tq" "$c" "$m" "$kt"; }
  rm -rf "$out" && mkdir -p "$out"
  read -r c m < <(cpu_mem "$KIVZIP" extract --quiet -d "$out" "$zip"); row "kivzip extract" "$c" "$m"
  ke=$c
  rm -rf "$out" && mkdir -p "$out"
  have unzip && { read -r c m < <(cpu_mem unzip -q "$zip" -d "$out"); row "unzip -q" "$c" "$m" "$ke"; }
  rm -rf "$out" && mkdir -p "$out"
  have bsdtar && { read -r c m < <(cpu_mem bsdtar -xf "$zip" -C "$out"); row "bsdtar -xf" "$c" "$m" "$ke"; }
  rm -rf "$out"
done
