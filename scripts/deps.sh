#!/bin/sh
# Installs the Debian packages this project needs, when any are missing.
#   scripts/deps.sh run      what building and running zingbat needs
#   scripts/deps.sh package  that, plus what building the Debian package needs
#   scripts/deps.sh web      what building the web edition needs (scripts/web.sh)
#   scripts/deps.sh test     all that, plus what the test suite needs
set -eu
# rsvg-convert draws the installed icon's PNG.
want="cmake g++ pkg-config libsdl2-dev libpulse-dev libsndfile1-dev libncurses-dev libfftw3-dev libpng-dev librsvg2-bin"
# dpkg-buildpackage and debhelper, which build the package from debian/,
# and lintian for the check.
package="dpkg-dev debhelper lintian"
# The screen font is cut down from DejaVu Sans Mono with fonttools (WOFF2
# needs brotli); the icons are drawn with rsvg-convert.
web="emscripten node-acorn nodejs python3-fonttools python3-brotli fonts-dejavu-core librsvg2-bin"
case "${1:-run}" in
  package) want="$want $package" ;;
  web) want="cmake $web" ;;
  test)
    # groff-base and man-db for the man pages' checks; busybox for the httpd
    # that the web tests serve the .gz files with.
    want="$want $package $web groff-base man-db"
    want="$want clang-format-14 libgtest-dev libbenchmark-dev python3 python3-pexpect pulseaudio pulseaudio-utils clang libclang-rt-14-dev chromium chromium-driver python3-selenium busybox"
    # PipeWire as Debian 12's desktops run it, for the audio tests on both
    # servers. Not pipewire-audio-client-libraries: it removes pulseaudio.
    want="$want pipewire pipewire-pulse wireplumber pipewire-bin libspa-0.2-modules libpipewire-0.3-dev"
    ;;
esac
missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
