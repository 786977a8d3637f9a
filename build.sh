#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds orbix and either starts the server or runs every test.
#   ./build.sh run [ORBIX OPTIONS...]   build (in build-run/), then start the server
#   ./build.sh test                     build and run all tests: normal build (build/)
#                                       and sanitizer build (build-asan/), then each
#                                       fuzz target for a short time (build-fuzz/)
# Each command configures its own build directory with every option it needs, so
# one never reuses what the other configured. Missing Debian packages are
# installed with apt-get (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")"

# What building and running the server needs.
run_packages=(
  cmake
  ninja-build
  g++
  pkg-config
  libncurses-dev
  libcrypt-dev
)
# What the tests need besides.
test_packages=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  cc1541
  cbmconvert
  cc65
  man-db
  dpkg-dev
  file
  unzip
  zip
  tmux
  clang
  libclang-rt-dev  # the fuzzing runtime of the clang above (both follow the release's default)
)

install_missing() {  # install_missing PACKAGE...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

build() {  # build DIR [CMAKE OPTIONS...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

# Runs the tests of a build directory; fails when one fails or none ran.
run_tests() {  # run_tests DIR
  (cd "$1" && ctest --output-on-failure --no-tests=error -j "$jobs" --output-junit ctest-results.xml)
}

# Runs every fuzz target for a fixed time on a scratch copy of its kept corpus;
# fails on a crash, a hang or a sanitizer report.
fuzz_seconds=${ORBIX_FUZZ_SECONDS:-60}
run_fuzzers() {  # run_fuzzers DIR
  local dir=$PWD/$1 target work
  for target in request_stream file_readers; do
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$target" "$work/corpus"
    echo "Fuzzing $target for ${fuzz_seconds}s"
    (cd "$work" && "$dir/${target}_fuzzer" -max_total_time="$fuzz_seconds" -timeout=30 \
       -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$dir/$target-" corpus) > "$dir/$target.log" 2>&1 ||
      { tail -n 40 "$dir/$target.log"; rm -rf "$work"; return 1; }
    grep -E "stat::number_of_executed_units|DONE" "$dir/$target.log" || true
    rm -rf "$work"
  done
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
  run)
    shift
    install_missing "${run_packages[@]}"
    build build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIX_TESTS=OFF -DORBIX_BENCH=OFF -DORBIX_SANITIZE=OFF
    exec ./build-run/orbix "$@"
    ;;
  test)
    install_missing "${run_packages[@]}" "${test_packages[@]}"
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIX_TESTS=ON -DORBIX_BENCH=ON -DORBIX_SANITIZE=OFF
    run_tests build
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DORBIX_TESTS=ON -DORBIX_BENCH=OFF -DORBIX_SANITIZE=ON
    run_tests build-asan
    CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIX_TESTS=OFF \
      -DORBIX_BENCH=OFF -DORBIX_SANITIZE=OFF -DORBIX_FUZZ=ON
    run_fuzzers build-fuzz
    ;;
  *)
    echo "usage: ./build.sh run [ORBIX OPTIONS...] | ./build.sh test" >&2
    exit 2
    ;;
esac
