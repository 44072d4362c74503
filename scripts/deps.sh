#!/bin/sh
# Installs the Debian packages this project needs, when any are missing.
#   scripts/deps.sh run    what building and running zingbat needs
#   scripts/deps.sh test   that, plus what the test suite needs (web included)
#   scripts/deps.sh web    what building the web edition needs (scripts/web.sh)
set -eu
want="cmake g++ pkg-config libsdl2-dev libpulse-dev libsndfile1-dev libncurses-dev libfftw3-dev libpng-dev"
web="emscripten node-acorn nodejs"
case "${1:-run}" in
  test)
    want="$want libgtest-dev libbenchmark-dev python3 python3-pexpect pulseaudio pulseaudio-utils clang libclang-rt-14-dev chromium chromium-driver python3-selenium"
    want="$want $web"
    ;;
  web) want="cmake $web" ;;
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
