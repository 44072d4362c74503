// Keeps the page's own files, so that ZINGBAT loads and runs with the
// server gone. Cache first: a build has its own cache, named by the
// fingerprint of its files, and a new build's service worker (a new
// fingerprint) fills a new one and drops the old.
'use strict';

// Filled in by scripts/web.sh: the fingerprint and the files.
const BUILD = 'unbuilt';
const FILES = ['./', 'index.html'];

const CACHE = `zingbat-${BUILD}`;

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('zingbat-') && n !== CACHE)
      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== self.location.origin) return;
  // The address's words (?arg=...) choose the run, not the file.
  e.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(e.request, { ignoreSearch: true }))
    .then((kept) => kept || fetch(e.request)));
});
