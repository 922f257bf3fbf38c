#!/bin/sh
# The soak in one command: installs what is missing, builds Brimlark and the
# soak program (in build/, as scripts/test.sh does) and runs it: by default
# 10,000 pointer taps and Space presses in a seeded order, then every line,
# resident memory, descriptors and threads checked. Exit status 0 when all
# holds.
#   scripts/soak.sh [--taps N] [--seed S] [--burst B] [--sample K] [--rss-slack KIB]
#   SOAK_BUILD_DIR=<dir>     builds there instead
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
build=${SOAK_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLARK_BUILD_TESTS=ON \
  ${BRIMLARK_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target brimlark brimlark_soak >/dev/null
exec "$build/tests/e2e/brimlark_soak" "$@"
