#!/bin/sh
# Installs the Debian packages this project needs, when any are missing.
#   scripts/deps.sh run      what building and running zingbat needs
#   scripts/deps.sh package  that, plus what building the Debian package needs
#   scripts/deps.sh test     all that, plus what the test suite needs
set -eu
want="cmake g++ pkg-config libsdl2-dev libsndfile1-dev libncurses-dev libfftw3-dev libpng-dev"
case ${1:-run} in
  package | test)
    # dpkg-shlibdeps and dpkg-buildflags, file for CPack's search for
    # binaries, and lintian for the check.
    want="$want dpkg-dev file lintian" ;;
esac
if [ "${1:-run}" = test ]; then
  # groff-base and man-db for the man pages' checks.
  want="$want groff-base man-db libgtest-dev libbenchmark-dev python3 python3-pexpect pulseaudio pulseaudio-utils clang libclang-rt-14-dev chromium chromium-driver python3-selenium"
fi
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
