#!/usr/bin/env bash
# CI: builds the fuzz targets (clang, ASan, UBSan), runs every kept finding
# once, then fuzzes each target briefly ($SMOKE_SECONDS, default 20) from its
# seeds, three at a time. Any crash, leak, hang or undefined behaviour fails.
# For long runs see tools/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/fuzz_common.sh
fuzz_build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${SMOKE_SECONDS:-20}
fuzz_deps
fuzz_build_all
start_display
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}
# Three targets run at once: a smaller quarantine keeps each well under 1 GB.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}

targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
logs="$fuzz_build/smoke"
rm -rf "$logs"
mkdir -p "$logs"

smoke_one() {
  local target=$1 log="$logs/$target.log"
  local corpus="$logs/corpus/$target"
  mkdir -p "$corpus" "$logs/findings/$target"
  if [ -d "fuzz/regressions/$target" ]; then
    # shellcheck disable=SC2046
    if ! "$fuzz_build/$target" $(fuzz_options "$target") fuzz/regressions/$target/* >"$log" 2>&1; then
      echo "$target: a kept finding fails again"
      tail -n 40 "$log"
      return 1
    fi
  fi
  # shellcheck disable=SC2046
  if ! "$fuzz_build/$target" $(fuzz_options "$target") -seed=1 -max_total_time="$seconds" \
      -artifact_prefix="$logs/findings/$target/" "$corpus" "$fuzz_build/seeds/$target" \
      >>"$log" 2>&1; then
    echo "$target: finding in $logs/findings/$target/"
    tail -n 60 "$log"
    return 1
  fi
  echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
}

status=0
pids=()
for target in $targets; do
  smoke_one "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge 3 ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
