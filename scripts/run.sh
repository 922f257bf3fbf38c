#!/bin/sh
# Installs what is missing, builds Brimlark (the program alone: no tests,
# fuzz targets or benchmarks) and starts it. Arguments go to the program.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRIMLARK_BUILD_TESTS=OFF -DBRIMLARK_BUILD_BENCH=OFF >/dev/null
cmake --build build --target brimlark
exec build/client/brimlark "$@"
