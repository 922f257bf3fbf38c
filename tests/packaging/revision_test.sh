#!/bin/sh
# The revision is taken when the program is built, not when the build is
# configured: a scratch project with the project's own cmake/ and packaging/
# files and a stand-in program (it prints buildRevision) is built in one
# build folder while its source goes from no checkout to a repository without
# commits, to a first commit and to a second; after each step the program, the
# launcher entry and the manual page must show the revision of that moment, and
# a build with nothing new must touch none of them. Then the override: it wins
# over git, and a malformed one stops the configuration.
#   revision_test.sh <project source folder> <cmake>
set -eu
source_dir=$1
cmake=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# git must not find a repository above the scratch folder.
export GIT_CEILING_DIRECTORIES="$scratch"
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org

src=$scratch/src
mkdir -p "$src"
cp -R "$source_dir/cmake" "$source_dir/packaging" "$src/"
version=$(sed -n '1s/^brimlark (\([^)]*\)).*/\1/p' "$src/packaging/changelog")
cat >"$src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Scratch VERSION $version LANGUAGES C)
include(cmake/Revision.cmake)
add_executable(brimlark show.c)
target_link_libraries(brimlark PRIVATE brimlark_revision)
include(cmake/Install.cmake)
CMAKE
cat >"$src/show.c" <<'C'
#include <stdio.h>
#include "revision.h"
int main(void) { puts(BRIMLARK_REVISION); return 0; }
C

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect <build folder> <step> <revision> <version text>: builds, then checks
# what the program, the launcher entry and the manual page say.
expect() {
  build=$1 step=$2 rev=$3 version_text=$4
  "$cmake" --build "$build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "$step: the build failed"; return; }
  shown=$("$build/brimlark")
  [ "$shown" = "$rev" ] || fail "$step: the program shows '$shown', not '$rev'"
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$build/packaging/org.brimlark.Brimlark.desktop")
  [ "$wm_class" = "Brimlark $rev" ] || fail "$step: StartupWMClass is '$wm_class', not 'Brimlark $rev'"
  grep -q "^\.TH BRIMLARK 1 \"[0-9-]*\" \"Brimlark $version_text\" " "$build/packaging/brimlark.1" ||
    fail "$step: the manual page does not say 'Brimlark $version_text': $(grep '^\.TH' "$build/packaging/brimlark.1")"
}

short_head() { git -C "$src" rev-parse --short=7 HEAD | cut -c1-7; }

build=$scratch/build
"$cmake" -S "$src" -B "$build" -G Ninja >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }

expect "$build" "not a checkout" 0000000 "$version"

git -C "$src" init -q
expect "$build" "a repository without commits" 0000000 "$version"

git -C "$src" add -A && git -C "$src" commit -q -m first
first=$(short_head)
expect "$build" "the first commit" "$first" "$version ($first)"

echo "/* a change */" >>"$src/show.c"
git -C "$src" commit -q -am second
second=$(short_head)
[ "$second" != "$first" ] || fail "the second commit has the first one's revision"
expect "$build" "the second commit, no new configuration" "$second" "$version ($second)"

# Nothing new: the step runs, rewrites nothing, and nothing is rebuilt.
touch "$scratch/marker"
expect "$build" "a build with nothing new" "$second" "$version ($second)"
for f in brimlark packaging/org.brimlark.Brimlark.desktop packaging/brimlark.1.gz revision/revision.h; do
  [ "$build/$f" -nt "$scratch/marker" ] && fail "a build with nothing new rewrote $f"
done

# The override wins over git and is shown in lowercase.
"$cmake" -S "$src" -B "$scratch/override" -G Ninja -DBRIMLARK_REVISION=ABCDEF1 >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
expect "$scratch/override" "the override" abcdef1 "$version (abcdef1)"

for bad in abcdef abcdef12 abcdefg "abc def"; do
  if "$cmake" -S "$src" -B "$scratch/bad" -G Ninja "-DBRIMLARK_REVISION=$bad" >"$scratch/configure.log" 2>&1; then
    fail "the override '$bad' was taken"
  elif ! grep -q "BRIMLARK_REVISION must be seven hex characters" "$scratch/configure.log"; then
    cat "$scratch/configure.log"; fail "the override '$bad' failed without saying why"
  fi
  rm -rf "$scratch/bad"
done

[ "$failures" -eq 0 ] || exit 1
echo "ok"
