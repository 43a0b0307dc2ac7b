# Shared by the benchmark scripts: best-of-N wall time and peak memory.
KIVZIP=${KIVZIP:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/cli/kivzip}
RUNS=${RUNS:-5}

# best_time CMD...: prints the best wall time of RUNS runs in seconds.
best_time() {
  local best="" t0 t1 t
  for _ in $(seq "$RUNS"); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    t=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.4f", us / 1e6 }'
}

# peak_kb CMD...: peak resident memory of one run in KiB.
peak_kb() {
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
}

have() { command -v "$1" >/dev/null 2>&1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0) printf "%.2fx", b / a; else print "-" }'; }
