#!/bin/sh
# Installs the Debian/Ubuntu packages Brimlark needs that are not installed yet.
#   scripts/install-deps.sh [run|test|bench|fuzz|package|fresh]   (default: run)
#   scripts/install-deps.sh llvm-version   (prints the N of that clang-N)
# "run" is what building and starting the client needs, and nothing more;
# "test" adds what the test suite and the benchmark use (Xvfb and
# setxkbmap, dbus-daemon, XTest, XDamage, X-Resource and MIT-SHM's client
# libraries (what the tests take from under the program), libseccomp,
# GoogleTest, Google Benchmark, sway with XWayland and xhost (the X11 window
# under XWayland, its outputs unplugged under it), at-spi2-core's
# accessibility bus and libatspi, for the screen reader's test Orca and the
# openbox window manager, GTK 3's development package for the tests'
# launcher, which starts the program as a desktop's launcher does, and for
# the tests against the desktop's real settings portal xdg-desktop-portal
# with its GTK backend, dconf with its GSettings backend, GNOME's settings
# schemas and gsettings); "bench" adds to "test" the Qt 5 development
# package that the benchmark's comparison windows are built from with GTK 3's
# (the test suite never needs it);
# "fuzz" adds to "test" clang with libFuzzer and its sanitizer runtimes;
# "package" adds what building and checking the
# Debian package use (dpkg-dev and file for CPack, lintian,
# desktop-file-validate, appstreamcli, its compose addon that builds a
# software catalogue with GdkPixbuf's SVG loader to render the icon, man);
# "fresh", on its own, what
# scripts/fresh-check.sh needs on the machine itself (mmdebstrap, Xvfb,
# xwininfo).
# Checked on Debian 12 and Debian 13. The names are those both releases share
# ("dbus" brings dbus-daemon on both); clang's come from the release's own
# default clang (14 on Debian 12, 19 on Debian 13). Where the release's GLFW
# has Wayland (3.4, Debian 13), "run" adds libwayland's client library, the
# descriptions of wayland-protocols (xdg_activation_v1, the launcher's
# activation), EGL's (buffer age and damage) and libdecor's Cairo plugin (the
# title bar where the compositor draws none), and
# "test" the other compositors and tools of the Wayland end-to-end tests
# (grim, mutter, weston, KWin, nlohmann-json; PipeWire's daemon, its modules
# and libpipewire for reading mutter's screen cast; plasma-wayland-protocols
# for KWin's fake input protocol).
set -eu

run_packages="g++ cmake ninja-build pkg-config git
  libglfw3-dev libgl-dev libgl1-mesa-dri libx11-dev libxrandr-dev libfreetype-dev libharfbuzz-dev
  libsystemd-dev libcctz-dev libxkbcommon-dev fonts-noto-core tzdata"
test_packages="googletest libgtest-dev libbenchmark-dev xvfb x11-xkb-utils xauth dbus
  libxtst-dev libxdamage-dev libxres-dev libxext-dev libseccomp-dev
  sway xwayland x11-xserver-utils at-spi2-core libatspi2.0-dev
  orca openbox libgtk-3-dev
  xdg-desktop-portal xdg-desktop-portal-gtk dconf-service dconf-cli
  dconf-gsettings-backend gsettings-desktop-schemas libglib2.0-bin"
bench_packages="qtbase5-dev"
package_packages="dpkg-dev file lintian desktop-file-utils appstream appstream-compose
  librsvg2-common man-db"
fresh_packages="mmdebstrap xvfb x11-utils"
wayland_run_packages="libwayland-dev wayland-protocols libegl-dev libdecor-0-plugin-1-cairo"
wayland_test_packages="grim mutter weston nlohmann-json3-dev kwin-wayland
  pipewire-bin libpipewire-0.3-modules libspa-0.2-modules libpipewire-0.3-dev
  plasma-wayland-protocols"

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
updated=""

# Reads the package lists once per run, before the first question to apt or
# the first install.
update() {
  [ -n "$updated" ] && return 0
  $sudo apt-get update -qq
  updated=yes
}

# The version of the release's default clang: the clang-N that its "clang"
# package depends on.
llvm_version() {
  version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  if [ -z "$version" ]; then
    update
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  [ -n "$version" ] || { echo "install-deps: this release offers no clang package" >&2; exit 1; }
  echo "$version"
}

# Whether the release's GLFW (libglfw3's candidate) is 3.4 or later, and so
# has Wayland.
glfw_has_wayland() {
  version=$(apt-cache policy libglfw3 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    update
    version=$(apt-cache policy libglfw3 2>/dev/null | sed -n 's/^ *Candidate: //p')
  fi
  dpkg --compare-versions "$version" ge 3.4
}

packages=$run_packages
# The Wayland packages each set takes, where GLFW has Wayland.
wayland=$wayland_run_packages
case "${1:-run}" in
  run) ;;
  test) packages="$packages $test_packages"; wayland="$wayland $wayland_test_packages" ;;
  bench)
    packages="$packages $test_packages $bench_packages"
    wayland="$wayland $wayland_test_packages" ;;
  fuzz)
    llvm=$(llvm_version)
    packages="$packages $test_packages clang-$llvm libfuzzer-$llvm-dev libclang-rt-$llvm-dev"
    wayland="$wayland $wayland_test_packages" ;;
  package) packages="$packages $package_packages" ;;
  fresh) packages=$fresh_packages; wayland="" ;;
  llvm-version) llvm_version; exit 0 ;;
  *) echo "usage: scripts/install-deps.sh [run|test|bench|fuzz|package|fresh|llvm-version]" >&2; exit 2 ;;
esac
if [ -n "$wayland" ] && glfw_has_wayland; then
  packages="$packages $wayland"
fi

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
update
# DEBCONF_NOWARNINGS: a machine without apt-utils would have debconf say so on
# stderr, in the middle of the program's own output.
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes \
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
