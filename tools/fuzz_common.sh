# Sourced by the fuzz and sanitizer scripts: packages, the fuzz build and a
# private X display (tools/display.sh).
. tools/display.sh

# Installs clang with libFuzzer's runtime besides the build's packages.
fuzz_deps() {
  tools/deps.sh
  local missing=""
  for p in clang libclang-rt-14-dev; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing:$missing"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends $missing >/dev/null
}

# Builds the fuzz targets and the seed corpora into $fuzz_build, one
# caller at a time (several runs may start together).
fuzz_build_all() {
  mkdir -p "$fuzz_build"
  (
    flock 9
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVARNOLT_FUZZ=ON -DVARNOLT_TESTS=OFF -DVARNOLT_BENCH=OFF >/dev/null
    cmake --build "$fuzz_build" -j "${JOBS:-$(nproc)}" >/dev/null
    if [ ! "$fuzz_build/seeds" -nt "$fuzz_build/make_seeds" ] ||
       [ ! "$fuzz_build/seeds" -nt "$fuzz_build/fuzz-sample/sample.dpk" ]; then
      rm -rf "$fuzz_build/seeds"
      "$fuzz_build/make_seeds" "$fuzz_build/fuzz-sample/sample.dpk" \
        "$fuzz_build/fuzz-sample/sample.xm" "$fuzz_build/seeds"
    fi
  ) 9>"$fuzz_build/build.lock"
}


# The libFuzzer options every run shares: a hang of 10 s and 2 GB of memory
# are findings; the targets' own lines are not shown.
fuzz_options() {
  local target=$1
  echo "-timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1"
  [ "$target" = fuzz_document ] && echo "-dict=fuzz/document.dict"
  [ "$target" = fuzz_xml_shape ] && echo "-dict=fuzz/xml_shape.dict"
  return 0
}
