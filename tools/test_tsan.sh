#!/usr/bin/env bash
# Builds the worker pool's tests and the test programs whose images come from
# the pool with ThreadSanitizer, into their own build directory
# ($TSAN_BUILD_DIR, default build-tsan), and runs them with one, three and
# eight workers (the test programs' --workers option). GL tests need an X
# display: without one, a virtual Xvfb screen is started.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/display.sh
tools/deps.sh
build=${TSAN_BUILD_DIR:-build-tsan}
programs="test_worker_pool test_effect2d test_document_sections test_material"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOLT_SANITIZE=thread \
  -DVARNOLT_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target $programs
start_display
source_dir=$(pwd)
cd "$build"
export VARNOLT_SOURCE_DIR="$source_dir" VARNOLT_BINARY_DIR="$(pwd)"
# Any race report fails the run.
export TSAN_OPTIONS="halt_on_error=1 suppressions=$source_dir/tools/tsan.supp ${TSAN_OPTIONS:-}"
passed=0
failed=0
skipped=0
for workers in 1 3 8; do
  for program in $programs; do
    status=0
    "./$program" --workers="$workers" --gtest_brief=1 || status=$?
    case $status in
      0) passed=$((passed + 1)) ;;
      77) skipped=$((skipped + 1)) ;;
      *)
        echo "FAILED under ThreadSanitizer: $program with $workers workers"
        failed=$((failed + 1))
        ;;
    esac
  done
done
echo "ThreadSanitizer: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
