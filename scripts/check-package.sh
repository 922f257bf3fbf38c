#!/bin/sh
# Checks the Debian package the way Debian and a user meet it:
#  1. lintian: no error, warning or info tag;
#  2. desktop-file-validate, appstreamcli validate-tree --no-net and man -l on
#     its launcher entry, metainfo and manual page: not a word from any of
#     them, but for the one allowance below;
#  3. appstreamcli compose over the unpacked package, as an archive builds
#     its software catalogue: no error or warning hint (but for the same
#     allowance), and the component in the catalogue with its icon cached
#     at 64x64 and 128x128, as software centres show it;
#  4. installs it with apt, starts the program named by the launcher entry's
#     Exec line under Xvfb through the end-to-end tests (window title and
#     class, the class against StartupWMClass, one Download tap);
#  5. removes it and checks that nothing of it is left.
#   scripts/check-package.sh [path/to/brimlark_<version>_<arch>.deb]
# Without a path it builds the package with scripts/package.sh first. The
# end-to-end tests are built in build/, configured as scripts/test.sh does
# (with BRIMLARK_CMAKE_ARGS) when it is new. Installs through sudo when not
# root, and refuses to run while brimlark is installed.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/install-deps.sh package
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

if dpkg-query -W -f='${Status}' brimlark 2>/dev/null | grep -q "ok installed"; then
  echo "brimlark is installed already; remove it first (apt remove brimlark)." >&2
  exit 1
fi

work=$(mktemp -d)
installed=0
# Takes the package off again when a check fails while it is installed.
cleanup() {
  if [ "$installed" = 1 ]; then
    $sudo apt-get remove --purge -y -qq brimlark >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
# Runs a command with its output kept in a log that is shown when it fails.
quietly() {
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "$*"; }
}

if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  step "scripts/package.sh"
  quietly scripts/package.sh
  deb=$(tail -n 1 "$work/log")
fi
[ -f "$deb" ] || fail "no package at $deb"

# The package has no homepage to name: Brimlark has no web page yet, and an
# address made up for the check would tell users something untrue. AppStream
# 1.0 (Debian 13) warns of that (url-homepage-missing; AppStream before 1.0
# has no such check); here that one warning is lowered to a hint, and step 3
# lets the composer's one warning of it pass, until the project has a page.
# lintian's appstream check (Debian 13's) runs the same appstreamcli
# validate-tree, without strictness and with no way to allow one issue: step
# 2 runs it in lintian's place.
appstream_version=$(appstreamcli --version | sed -n 's/^AppStream version: //p')
appstream_allowance=""
if dpkg --compare-versions "$appstream_version" ge 1.0; then
  appstream_allowance="--override=url-homepage-missing=pedantic"
fi
lintian_left_out=""
if lintian-explain-tags --tags appstream-metadata-validation-failed >/dev/null 2>&1; then
  lintian_left_out="--suppress-tags=appstream-metadata-validation-failed"
fi

step "lintian $(lintian --version | sed 's/^Lintian v//')"
status=0
lintian --info --display-info --pedantic --fail-on error,warning,info $lintian_left_out "$deb" >"$work/said" 2>&1 ||
  status=$?
# As root lintian says that it would rather not run as root.
grep -v '^running with root privileges is not recommended!$' "$work/said" || true
[ "$status" = 0 ] || fail "lintian"

step "desktop-file-validate, appstreamcli $appstream_version validate-tree --no-net, man"
dpkg-deb -x "$deb" "$work/unpacked"
entry=$(find "$work/unpacked/usr/share/applications" -name '*.desktop')
metainfo=$(find "$work/unpacked/usr/share/metainfo" -name '*.metainfo.xml')
man_page=$(find "$work/unpacked/usr/share/man/man1" -name 'brimlark.1.gz')
for f in "$entry" "$metainfo" "$man_page"; do
  [ -f "$f" ] || fail "the package lacks its launcher entry, metainfo or manual page"
done
desktop-file-validate "$entry" >"$work/said" 2>&1 || true
[ ! -s "$work/said" ] || { cat "$work/said"; fail "desktop-file-validate"; }
appstreamcli validate-tree --no-net --strict $appstream_allowance "$work/unpacked" || fail "appstreamcli validate-tree"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" >/dev/null 2>"$work/said" || true
[ ! -s "$work/said" ] || { cat "$work/said"; fail "man -l"; }

# A software centre lists only what the archive's catalogue holds, and the
# catalogue's composer drops a desktop application without an icon it can
# render (gui-app-without-icon, file-read-error). The composer reads the SVG
# through GdkPixbuf's SVG loader (librsvg2-common).
step "appstreamcli compose: the software catalogue"
app_id=$(basename "$metainfo" .metainfo.xml)
catalogue="$work/catalogue"
compose_status=0
appstreamcli compose --no-net --print-report=short --no-color --origin=brimlark \
  --result-root="$catalogue" --data-dir="$catalogue/data" --icons-dir="$catalogue/icons" \
  "$work/unpacked" >"$work/said" 2>&1 || compose_status=$?
# AppStream 1.0 colours the report even when asked not to.
escape=$(printf '\033')
sed "s/$escape\[[0-9;]*m//g" "$work/said" >"$work/report"
cat "$work/report"
[ "$compose_status" = 0 ] || fail "appstreamcli compose"
if grep -E '^ +[EW]: ' "$work/report" | grep -v -E '^ +W: asv-url-homepage-missing$' | grep -q .; then
  fail "appstreamcli compose: an error or warning hint"
fi
data=$(find "$catalogue/data" -name 'brimlark.xml.gz')
[ -n "$data" ] || fail "appstreamcli compose wrote no catalogue"
gzip -dc "$data" >"$work/catalogue.xml"
grep -q "^ *<id>$app_id</id>\$" "$work/catalogue.xml" || fail "the catalogue lacks $app_id"
for size in 64 128; do
  icon=$(sed -n "s|^ *<icon type=\"cached\" width=\"$size\" height=\"$size\">\(.*\)</icon>\$|\1|p" "$work/catalogue.xml")
  [ -n "$icon" ] || fail "the catalogue names no cached ${size}x$size icon for $app_id"
  png="$catalogue/icons/${size}x$size/$icon"
  [ -f "$png" ] || fail "the catalogue's ${size}x$size icon $icon is not in its icon folder"
  file -b "$png" | grep -q "^PNG image data, $size x $size," ||
    fail "the catalogue's ${size}x$size icon is $(file -b "$png")"
done
echo "$app_id in the catalogue with its icon at 64x64 and 128x128"

step "the end-to-end tests"
test_build=build
first_time=""
[ -f "$test_build/CMakeCache.txt" ] || first_time="-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo"
# shellcheck disable=SC2086
quietly cmake -S . -B "$test_build" $first_time -DBRIMLARK_BUILD_TESTS=ON ${BRIMLARK_CMAKE_ARGS:-}
quietly cmake --build "$test_build" --target e2e_brimlark_test
e2e=$(realpath "$test_build/tests/e2e/e2e_brimlark_test")

step "apt install $(basename "$deb")"
installed=1
quietly $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
dpkg-query -L brimlark | grep -v '^/\.$' >"$work/files"

step "the installed program, started as its launcher entry says"
entry=$(grep '^/usr/share/applications/.*\.desktop$' "$work/files")
exec_line=$(sed -n 's/^Exec=//p' "$entry")
program=$(command -v "$exec_line") || fail "the Exec line '$exec_line' names no program on PATH"
[ "$program" = /usr/bin/brimlark ] || fail "the Exec line '$exec_line' starts $program, not /usr/bin/brimlark"
tests="WindowTest.TitleIsNameAndSevenHexRevision:WindowTest.ClassIsTheLauncherEntrysStartupWmClass"
tests="$tests:ResourceName/WindowClassTest.InstanceAndClass/Unset:TapTest.EachDownloadTapWritesOneLineAtOnce"
(cd "$work" && quietly env BRIMLARK_E2E_PROGRAM="$program" BRIMLARK_E2E_DESKTOP_ENTRY="$entry" \
  "$e2e" --gtest_filter="$tests" --gtest_brief=1)
grep -q '^\[  PASSED  \] 4 tests\.$' "$work/log" || { cat "$work/log"; fail "not all four end-to-end tests ran"; }
tail -n 1 "$work/log"

step "apt remove --purge brimlark"
quietly $sudo apt-get remove --purge -y -qq brimlark
installed=0
if dpkg-query -W brimlark >/dev/null 2>&1; then
  fail "dpkg still knows brimlark: $(dpkg-query -W -f='${Status}' brimlark)"
fi
left=0
while IFS= read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    # A folder that other packages share stays.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
      continue
    fi
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
[ "$left" = 0 ] || fail "files of the package are left"
echo "$(wc -l <"$work/files") paths installed, none of the package's own left"
step "the package is fine: $deb"
