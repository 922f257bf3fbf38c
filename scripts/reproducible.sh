#!/bin/sh
# Builds the Debian package of one commit twice, from two clones in two
# different folders, the second with another umask, time zone and locale,
# and checks that both packages are the same bytes and that neither holds
# the path it was built in.
#   scripts/reproducible.sh [commit]   (default: HEAD; uncommitted changes are not built)
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
source_repo=$(pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Builds the package of $commit in a fresh clone at $1; prints the .deb's path.
build_in() {
  git clone -q --no-checkout "$source_repo" "$1"
  git -C "$1" checkout -q --detach "$commit"
  "$1/scripts/package.sh" >"$1.log" 2>&1 || { cat "$1.log" >&2; exit 1; }
  tail -n 1 "$1.log"
}

# Unpacks the .deb $1 into the folder $2.
unpack() {
  mkdir -p "$2/control"
  dpkg-deb -x "$1" "$2"
  dpkg-deb -e "$1" "$2/control"
}

# Takes the .deb $1 apart into the folder $2 for a comparison: its members
# and their listing, each tar member's verbose listing, and its files.
take_apart() {
  mkdir -p "$2/members" "$2/files"
  ar tv "$1" >"$2/members.list"
  (cd "$2/members" && ar x "$1")
  for member in "$2/members"/*.tar.*; do
    tar -tvv --numeric-owner --full-time -f "$member" >"$member.list"
  done
  unpack "$1" "$2/files"
}

first=$(build_in "$work/a")
second=$(umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 build_in "$work/another/folder/b")

status=0
for deb in "$first" "$second"; do
  unpack "$deb" "$work/unpacked"
  if grep -r -l -F "$work" "$work/unpacked" >"$work/found"; then
    echo "$deb holds the folder it was built in:" >&2
    sed "s|^$work/unpacked/||" "$work/found" >&2
    status=1
  fi
  rm -rf "$work/unpacked"
done

sha256sum "$first" "$second" | sed "s|$work/||"
if ! cmp -s "$first" "$second"; then
  echo "The two packages differ:" >&2
  take_apart "$first" "$work/1"
  take_apart "$second" "$work/2"
  diff -r "$work/1" "$work/2" >&2 || true
  exit 1
fi
[ "$status" -eq 0 ] || exit 1
echo "Both builds of $(git rev-parse --short=7 "$commit") gave the same $(du -b "$first" | cut -f1) bytes."
