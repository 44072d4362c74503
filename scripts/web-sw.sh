#!/bin/sh
# Writes into the built page's service worker (DIR/sw.js) the files it
# keeps and the build's fingerprint; run by scripts/web.sh once DIR holds
# the build's files, and by the tests that make a second build of one.
#   scripts/web-sw.sh DIR
set -eu
# The service worker keeps the files the page loads (not the installed
# app's icons, the font's licence or the catalogue): their list, and the
# fingerprint of their contents in that order, which names its cache and
# against which it checks what it fetched, so that a new build replaces
# what an old one left and never mixes with it.
cd "$1"
files="favicon.svg font.css index.html manifest.webmanifest page.js zingbat-pc.woff2 zingbat-worklet.js zingbat.js zingbat.wasm"
build=$(cat $files | sha256sum | cut -c1-16)
list=$(printf "'%s', " $files | sed 's/, $//')
sed -i -e "s|^const BUILD = .*|const BUILD = '$build';|" -e "s|^const FILES = .*|const FILES = [$list];|" sw.js
grep -q "^const BUILD = '$build';" sw.js

