#!/bin/sh
# Installs what is missing, builds Brimlark with its tests and runs them all:
# unit tests and end-to-end tests (each of those starts its own Xvfb).
#   scripts/test.sh [--sanitize address|thread] [ctest arguments...]
# --sanitize builds through the asan (ASan, LSan and UBSan) or tsan (TSan)
# preset in build-asan/ or build-tsan/ and runs the same tests there; a
# sanitizer report from a test or from any program a test starts fails it.
set -eu
cd "$(dirname "$0")/.."

preset=""
case "${1:-}" in
  --sanitize)
    case "${2:-}" in
      address) preset=asan ;;
      thread) preset=tsan ;;
      *) echo "usage: scripts/test.sh [--sanitize address|thread] [ctest arguments...]" >&2; exit 2 ;;
    esac
    shift 2 ;;
esac

scripts/install-deps.sh test
if [ -z "$preset" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLARK_BUILD_TESTS=ON -DBRIMLARK_BUILD_BENCH=ON \
    ${BRIMLARK_CMAKE_ARGS:-} >/dev/null
  cmake --build build
  ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" "$@"
else
  cmake --preset "$preset" -DBRIMLARK_BUILD_TESTS=ON ${BRIMLARK_CMAKE_ARGS:-} >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" --no-tests=error -j "$(nproc)" "$@"
fi
