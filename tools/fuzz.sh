#!/usr/bin/env bash
# tools/fuzz.sh TARGET [SECONDS [LIBFUZZER OPTION...]]: fuzzes one target
# (fuzz/TARGET.cpp, e.g. fuzz_document) for SECONDS (default 600) with
# ASan and UBSan. The corpus grows in build-fuzz/corpus/TARGET across runs;
# a finding is written to build-fuzz/findings/TARGET/ and ends the run with
# status 1. Build dir: $FUZZ_BUILD_DIR, default build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/fuzz_common.sh
target=${1:?usage: tools/fuzz.sh TARGET [SECONDS [LIBFUZZER OPTION...]]}
seconds=${2:-600}
shift $(($# >= 2 ? 2 : 1))
fuzz_build=${FUZZ_BUILD_DIR:-build-fuzz}
fuzz_deps
fuzz_build_all
[ -x "$fuzz_build/$target" ] || { echo "no fuzz target $target"; exit 1; }
start_display
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}
corpus="$fuzz_build/corpus/$target"
findings="$fuzz_build/findings/$target"
mkdir -p "$corpus" "$findings"
extra=()
[ -d "fuzz/regressions/$target" ] && extra+=("fuzz/regressions/$target")
# shellcheck disable=SC2046
"$fuzz_build/$target" $(fuzz_options "$target") -max_total_time="$seconds" \
  -artifact_prefix="$findings/" "$@" "$corpus" "$fuzz_build/seeds/$target" "${extra[@]}"
