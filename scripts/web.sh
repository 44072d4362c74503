#!/bin/sh
# Builds the web edition into build/web/: index.html and what it loads
# (zingbat.js, zingbat.wasm, the worklet, the icon). Serve that folder with
# any static file server, e.g.
#   python3 -m http.server -d build/web 8000      then open http://localhost:8000/
# Needs Debian's emscripten (scripts/deps.sh web). ZB_WEB_OUT and ZB_WEB_WORK
# choose the output and the build folder (the test build sets them);
# ZB_RENDER the render tool that writes the sound catalogue.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" web
out="${ZB_WEB_OUT:-$root/build/web}"
work="${ZB_WEB_WORK:-$root/build/web-wasm}"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# Debian's emscripten finds its JavaScript optimizer's parser (acorn) there.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

emcmake cmake -S "$root" -B "$work" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work" -j"$jobs"

rm -rf "$out"
mkdir -p "$out"
cp "$work/src/host/web/zingbat.js" "$work/src/host/web/zingbat.wasm" "$out/"
cp "$root/src/host/web/page/"* "$out/"

# The sound catalogue joins the page when the render tool can write one.
render="${ZB_RENDER:-$root/build/release/src/zingbat-render}"
if [ -x "$render" ] && "$render" --help 2>/dev/null | grep -q -- '--catalogue'; then
  "$render" --catalogue "$out/catalogue" --web-link ../index.html
  sed -i 's|href="catalogue/index.html" hidden|href="catalogue/index.html"|' "$out/index.html"
fi
echo "web edition: $out/index.html"
