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

# ---- Side by side: kivzip against the peers that extract the same archive ----
# The caller defines run_tool TOOL ARCHIVE DIR (extracts ARCHIVE into DIR,
# status 0 on success) and may redefine tree_digest DIR. kivzip's output is
# the reference: a peer that fails or writes other bytes is listed as failing
# and not timed. ROUNDS rounds run every tool in turn (interleaved, so load
# from the other users of the machine falls on all alike).
ROUNDS=${ROUNDS:-5}
NAME_WIDTH=${NAME_WIDTH:-24}

clean_dir() {
  rm -rf "$1"
  mkdir -p "$1"
}

tree_digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) | sha256sum; }

# timed_run TOOL ARCHIVE DIR: "wall-ms cpu-ms" of one extraction.
timed_run() {
  local t TIMEFORMAT='%3R %3U %3S'
  clean_dir "$3"
  t=$({ time run_tool "$@"; } 2>&1 >/dev/null | tail -1)
  awk '{printf "%.0f %.0f", $1 * 1000, ($2 + $3) * 1000}' <<<"$t"
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

compare_header() {
  printf "%-${NAME_WIDTH}s %-8s %9s %9s %9s %9s\n" "$1" tool "wall ms" "ratio" "cpu ms" "ratio"
}

compare_footer() {
  echo "(medians of $ROUNDS interleaved rounds; ratio = tool / kivzip, above 1: kivzip is faster;"
  echo " a peer that fails or writes other bytes than kivzip's CRC-checked output is not timed)"
}

# compare_tools NAME ARCHIVE WORKDIR PEER...: one row per tool that decodes
# ARCHIVE alike. Returns 1 when kivzip itself fails.
compare_tools() {
  local name=$1 archive=$2 work=$3 peer t r w c ref base_wall base_cpu
  shift 3
  clean_dir "$work/ref"
  run_tool kivzip "$archive" "$work/ref" || { echo "$name: kivzip failed" >&2; return 1; }
  ref=$(tree_digest "$work/ref")
  local tools=(kivzip) refused=()
  for peer in "$@"; do
    command -v "$peer" >/dev/null || continue
    clean_dir "$work/peer"
    if run_tool "$peer" "$archive" "$work/peer" && [ "$(tree_digest "$work/peer")" = "$ref" ]; then
      tools+=("$peer")
    else
      refused+=("$peer")
    fi
  done
  local -A wall=() cpu=()
  for ((r = 0; r < ROUNDS; r++)); do
    for t in "${tools[@]}"; do
      read -r w c <<<"$(timed_run "$t" "$archive" "$work/t")"
      wall[$t]+="$w "
      cpu[$t]+="$c "
    done
  done
  base_wall=$(median <<<"${wall[kivzip]}")
  base_cpu=$(median <<<"${cpu[kivzip]}")
  for t in "${tools[@]}"; do
    w=$(median <<<"${wall[$t]}")
    c=$(median <<<"${cpu[$t]}")
    printf "%-${NAME_WIDTH}s %-8s %9d %8.2fx %9d %8.2fx\n" "$name" "$t" "$w" \
      "$(bc -l <<<"$w / ($base_wall + 0.001)")" "$c" "$(bc -l <<<"$c / ($base_cpu + 0.001)")"
  done
  for peer in "${refused[@]}"; do printf "%-${NAME_WIDTH}s %-8s %9s\n" "$name" "$peer" "fails"; done
}
