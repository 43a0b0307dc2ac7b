#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 20), seeded from the
# shared fixtures when present. A longer run: scripts/fuzz.sh 3600
# Fails when a target finds a crash, a leak or an input slower than 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
out=${FUZZ_WORK:-build-fuzz/runs}
mkdir -p "$out/seeds"
if [ -d ../shared/fixtures ]; then
  find ../shared/fixtures -type f ! -name '*.json' ! -name '*.md' ! -name '*.tsv' -exec cp {} "$out/seeds/" \;
fi
cp fuzz/seeds/* "$out/seeds/" 2>/dev/null || true
status=0
for t in fuzz_list fuzz_extract fuzz_decoder fuzz_wildcard fuzz_inflate_zlib; do
  mkdir -p "$out/corpus_$t" "$out/crashes_$t"
  echo "-- $t"
  if ! build-fuzz/fuzz/$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/crashes_$t/" -print_final_stats=1 \
      "$out/corpus_$t" "$out/seeds" >"$out/$t.log" 2>&1; then
    status=1
    tail -n 40 "$out/$t.log"
  fi
  grep -E "stat::number_of_executed_units|cov: " "$out/$t.log" | tail -n 2 || true
done
exit $status
