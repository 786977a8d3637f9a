#!/usr/bin/env bash
# Builds orbix and either starts the server or runs every test.
#   ./build.sh run [ORBIX OPTIONS...]   build, then start the server with its defaults
#   ./build.sh test                     build (normal and sanitizer builds), run all tests
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libncurses-dev cc1541 cbmconvert cc65 tmux)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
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

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
  run)
    shift
    install_missing
    build build -DORBIX_TESTS=OFF -DORBIX_BENCH=OFF
    exec ./build/orbix "$@"
    ;;
  test)
    install_missing
    build build
    (cd build && ctest --output-on-failure -j "$jobs")
    build build-asan -DORBIX_SANITIZE=ON -DORBIX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    (cd build-asan && ctest --output-on-failure -j "$jobs")
    ;;
  *)
    echo "usage: ./build.sh run [ORBIX OPTIONS...] | ./build.sh test" >&2
    exit 2
    ;;
esac
