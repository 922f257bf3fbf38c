#!/bin/sh
# Installs what is missing, builds Brimlark and starts it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target brimlark
exec build/client/brimlark "$@"
