#!/bin/sh
# Installs the Debian/Ubuntu packages Brimlark needs that are not installed yet.
#   scripts/install-deps.sh [run|test|package]   (default: run)
# "run" is enough to build and start the client; "test" adds what the test
# suite, the fuzzers and the benchmark use (Xvfb, dbus-daemon, XTest, XDamage,
# libseccomp, Google Benchmark, at-spi2-core's accessibility bus and libatspi,
# clang with libFuzzer and its sanitizer runtimes); "package" adds what
# building and checking the Debian package use (dpkg-dev and file for CPack,
# lintian, desktop-file-validate, appstreamcli, man). Package names that
# Debian 12 and Ubuntu 22.04+ share ("dbus" brings dbus-daemon on both).
set -eu

run_packages="g++ cmake ninja-build pkg-config git
  libglfw3-dev libgl-dev libgl1-mesa-dri libx11-dev libfreetype-dev libharfbuzz-dev
  libsystemd-dev libcctz-dev fonts-noto-core tzdata"
test_packages="googletest libgtest-dev libbenchmark-dev xvfb xauth dbus
  libxtst-dev libxdamage-dev libseccomp-dev at-spi2-core libatspi2.0-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev"
package_packages="dpkg-dev file lintian desktop-file-utils appstream man-db"

packages=$run_packages
case "${1:-run}" in
  test) packages="$packages $test_packages" ;;
  package) packages="$packages $package_packages" ;;
esac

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
