#!/bin/sh
# Installs what is missing, builds Brimlark with its tests and runs them all:
# unit tests and end-to-end tests (each of those starts its own Xvfb).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLARK_BUILD_TESTS=ON \
  ${BRIMLARK_CMAKE_ARGS:-} >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" "$@"
