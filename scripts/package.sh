#!/bin/sh
# Builds the Debian package: installs what is missing, builds a Release tree
# in build-package/ with Debian's hardening flags, runs cpack and prints the
# path of the .deb as its last line.
#   scripts/package.sh
# SOURCE_DATE_EPOCH, when unset, is the time of the last commit (outside a
# checkout: the date of the changelog's top entry), so that two builds of the
# same source give the same bytes.
set -eu
cd "$(dirname "$0")/.."
# CPack gives the members of the .deb the mode of its scratch files.
umask 022
scripts/install-deps.sh package

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
    date -d "$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH

# The flags Debian builds its packages with: fortified functions, strong
# stack protector, full RELRO and immediate binding (PIE is the compiler's
# default). dpkg-buildflags maps this folder to "." in debug paths.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBRIMLARK_BUILD_TESTS=OFF -DBRIMLARK_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build build-package
rm -f build-package/package/*.deb
(cd build-package && cpack >cpack.log 2>&1) || { cat build-package/cpack.log >&2; exit 1; }
ls "$PWD"/build-package/package/*.deb
