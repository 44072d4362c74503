#!/bin/sh
# Builds the Debian package build/package/zingbat_VERSION_ARCH.deb the way
# Debian builds its own: `dpkg-buildpackage -us -uc -b` over debian/ (the
# CMake build under debhelper, Debian's hardening flags), in a copy of the
# tree so that nothing is written into the tree or beside it; then checks it
# with lintian --pedantic, whose findings fail the build (the ones the
# package must keep are overridden in debian/zingbat.lintian-overrides, each
# with its reason). The same commit gives the same package to the byte, in
# whatever folder it is built.
#
#   scripts/package.sh [BUILD_DIR]     (default: build/package)
#
# ZB_PACKAGE_MAINTAINER, when set, is the package's Maintainer field
# ("NAME <ADDRESS>"); ZB_JOBS the build's parallel jobs (default: all
# processors).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
"$root/scripts/deps.sh" package

mkdir -p "$build"
build=$(cd "$build" && pwd)
log=$build/package.log
echo "Building the package in $build (log: $log)" >&2

# The tree's files as git knows them (committed or not, ignored ones left
# out), or, outside a git checkout, all but the build folder.
source=$build/source
rm -rf "$source"
mkdir -p "$source"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # A file deleted but not yet committed is listed and missing: skipped.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard --deduplicate |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$source"
else
  (cd "$root" && tar --exclude=./build -cf - .) | tar -xf - -C "$source"
fi

if [ -n "${ZB_PACKAGE_MAINTAINER:-}" ]; then
  maintainer=$(printf '%s' "$ZB_PACKAGE_MAINTAINER" | sed 's/[\\&|]/\\&/g')
  sed -i "s|^Maintainer: .*|Maintainer: $maintainer|" "$source/debian/control"
  "$source/scripts/debian-changelog" "$source/CHANGELOG.md" zingbat "$ZB_PACKAGE_MAINTAINER" \
    >"$source/debian/changelog"
fi

rm -f "$build"/zingbat_*.deb "$build"/zingbat-dbgsym_*.deb "$build"/zingbat_*.buildinfo \
  "$build"/zingbat_*.changes
# The environment's own compiler flags are not used: dpkg-buildflags gives
# Debian's.
(cd "$source" && env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
  dpkg-buildpackage -us -uc -b -j"${ZB_JOBS:-$(nproc)}") >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
deb=$(ls "$build"/zingbat_*.deb)

echo "lintian --pedantic $(basename "$deb"):" >&2
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >&2
echo "$deb"
