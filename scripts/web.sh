#!/bin/sh
# Builds the web edition into build/web/: index.html and what it loads
# (zingbat.js, zingbat.wasm, the worklet, the screen font, the icons, the
# web app manifest and the service worker that keeps it all for offline
# use), and beside each file that compresses, the same file gzipped (.gz)
# for servers that send those as they are. Serve that folder with any
# static file server, e.g.
#   python3 -m http.server -d build/web 8000      then open http://localhost:8000/
# or, using the .gz files, the one in the README.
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

# The screen font, cut down to the glyphs the screen shows (Debian's node
# fetches a module unless told not to).
glyphs=$(node --no-experimental-fetch "$work/src/host/web/zingbat-screen-glyphs.js")
/usr/bin/python3 "$root/scripts/web-font.py" "$glyphs" "$out"
# The installed app's icons, drawn from the page's own.
for size in 192 512; do
  rsvg-convert -w "$size" -h "$size" -o "$out/icon-$size.png" "$out/favicon.svg"
done

# The page's own style is allowed by its digest in the page's policy
# (Content-Security-Policy), which refuses any other inline style.
/usr/bin/python3 - "$out/index.html" <<'PY'
import base64, hashlib, re, sys
path = sys.argv[1]
page = open(path, encoding="utf-8").read()
style = re.search(r"<style>(.*?)</style>", page, re.S).group(1)
digest = base64.b64encode(hashlib.sha256(style.encode()).digest()).decode()
assert "'sha256-unbuilt'" in page
open(path, "w", encoding="utf-8").write(page.replace("'sha256-unbuilt'", f"'sha256-{digest}'"))
PY

# The sound catalogue joins the page when the render tool can write one.
render="${ZB_RENDER:-$root/build/release/src/zingbat-render}"
if [ -x "$render" ] && "$render" --help 2>/dev/null | grep -q -- '--catalogue'; then
  "$render" --catalogue "$out/catalogue" --web-link ../index.html
  sed -i 's|href="catalogue/index.html" hidden|href="catalogue/index.html"|' "$out/index.html"
fi

# The service worker's list of files and the build's fingerprint.
"$root/scripts/web-sw.sh" "$out"

cd "$out"
# The same files gzipped, where that makes them smaller (not the WOFF2
# font or the PNG pictures, which are compressed already).
find . -type f ! -name '*.gz' | while read -r f; do
  gzip -9 -n -k -f "$f"
  [ "$(stat -c %s "$f.gz")" -lt "$(stat -c %s "$f")" ] || rm "$f.gz"
done
echo "web edition: $out/index.html"
