#!/bin/sh
# Builds the Debian package build/package/zingbat_VERSION_ARCH.deb from a
# Release build of its own (no sanitizers, no tests), through CPack's DEB
# generator, and checks it with lintian: errors fail the build, warnings
# are shown.
#
#   scripts/package.sh [BUILD_DIR]     (default: build/package)
#
# ZB_PACKAGE_MAINTAINER, when set, is the package's Maintainer field
# ("NAME <ADDRESS>").
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
"$root/scripts/deps.sh" package

# The compiler and linker flags that Debian builds its own packages with
# (stack protector, fortified calls, read-only relocations), on top of the
# Release optimisation; the environment's own flags are not used.
# From the tree's root: the flags map the current folder away in file
# names, and so map it to the same place as the build's own mapping, which
# the error report's location is made from.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags=$(cd "$root" && echo "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)")
ldflags=$(cd "$root" && dpkg-buildflags --get LDFLAGS)
set -- -DCMAKE_BUILD_TYPE=Release -DZB_TESTS=OFF -DZB_SANITIZE=OFF -DZB_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"
[ -n "${ZB_PACKAGE_MAINTAINER:-}" ] && set -- "$@" "-DZB_PACKAGE_MAINTAINER=$ZB_PACKAGE_MAINTAINER"
mkdir -p "$build"
log=$build/package.log
echo "Building the package in $build (log: $log)" >&2
env -u CXXFLAGS -u CPPFLAGS -u LDFLAGS cmake -S "$root" -B "$build" "$@" >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
cmake --build "$build" -j"${ZB_JOBS:-$(nproc)}" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }

rm -f "$build"/zingbat_*.deb
(cd "$build" && cpack -G DEB) >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
deb=$(ls "$build"/zingbat_*.deb)

# lintian exits non-zero on errors; warnings are printed and let pass.
echo "lintian $(basename "$deb"):" >&2
lintian --fail-on error --display-info "$deb" >&2
echo "$deb"
