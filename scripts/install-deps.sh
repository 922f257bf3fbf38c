#!/bin/sh
# Installs the Debian/Ubuntu packages Brimlark needs that are not installed yet.
#   scripts/install-deps.sh [run|test]   (default: run)
# "run" is enough to build and start the client; "test" adds what the test
# suite, the fuzzers and the benchmark use (Xvfb, dbus-daemon, XTest, XDamage,
# Google Benchmark, clang with libFuzzer and its sanitizer runtimes). Package
# names that Debian 12 and Ubuntu 22.04+ share ("dbus" brings dbus-daemon on
# both).
set -eu

run_packages="g++ cmake ninja-build pkg-config git
  libglfw3-dev libgl-dev libgl1-mesa-dri libfreetype-dev libharfbuzz-dev
  libsystemd-dev libcctz-dev fonts-noto-core tzdata"
test_packages="googletest libgtest-dev libbenchmark-dev xvfb xauth dbus
  libx11-dev libxtst-dev libxdamage-dev clang-14 libfuzzer-14-dev libclang-rt-14-dev"

packages=$run_packages
[ "${1:-run}" = test ] && packages="$packages $test_packages"

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
