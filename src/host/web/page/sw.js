// Keeps the page's own files, so that ZINGBAT loads and runs with the
// server gone. Cache first: a build has its own cache, named by the
// fingerprint of its files, and a new build's service worker (a new
// fingerprint) fills a new one and drops the old once it takes over.
//
// A build's files arrive whole or not at all: the browser's HTTP cache may
// hold an older build's files (a server that sends Last-Modified and no
// Cache-Control lets it reuse them for a long while), and a deploy may land
// between two fetches, so the files are checked against the fingerprint
// and fetched past the HTTP cache when they do not match. A build that
// still does not match is not installed; the next visit tries again.
//
// A new build waits while a page of the old one is open (that page goes on
// with its own files); the page says so, and the next load, when that page
// is the only one, takes the new build.
'use strict';

// Filled in by scripts/web.sh: the fingerprint and the files it covers.
const BUILD = 'unbuilt';
const FILES = ['index.html'];

const CACHE = `zingbat-${BUILD}`;

async function fingerprint(bodies) {
  const all = new Uint8Array(bodies.reduce((n, b) => n + b.byteLength, 0));
  let at = 0;
  for (const b of bodies) {
    all.set(new Uint8Array(b), at);
    at += b.byteLength;
  }
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', all));
  return Array.from(digest, (x) => x.toString(16).padStart(2, '0')).join('').slice(0, BUILD.length);
}

// The files as `cache` (a fetch cache mode) gives them, or null when they
// are not this build's.
async function fetchBuild(cache) {
  const responses = await Promise.all(FILES.map(async (f) => {
    const r = await fetch(new Request(f, { cache }));
    if (!r.ok) throw new Error(`${f}: the server answered ${r.status}`);
    return r;
  }));
  const bodies = await Promise.all(responses.map((r) => r.clone().arrayBuffer()));
  return (await fingerprint(bodies)) === BUILD ? responses : null;
}

self.addEventListener('install', (e) => {
  e.waitUntil((async () => {
    // The HTTP cache first (a first visit has just fetched these).
    const responses = (await fetchBuild('default')) || (await fetchBuild('reload'));
    if (!responses) throw new Error(`the server's files are not build ${BUILD}`);
    const cache = await caches.open(CACHE);
    await Promise.all(FILES.map((f, i) => cache.put(f, responses[i])));
    // The first build takes over at once: there is no page of another.
    if (!self.registration.active) await self.skipWaiting();
  })());
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('zingbat-') && n !== CACHE)
      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('message', (e) => {
  if (e.data === 'take over') self.skipWaiting();
});

// A load of the page while a new build waits and no other page is open:
// the new build takes over, and the browser loads the page again, from it.
async function handOver(request) {
  const waiting = self.registration.waiting;
  if (!waiting || request.mode !== 'navigate') return null;
  const pages = await self.clients.matchAll({ type: 'window' });
  if (pages.length > 1) return null;
  // Not waited for here: the new worker is activated only once this one
  // has answered the fetches it handles, this one among them. The browser
  // holds the next load's fetches until it is.
  waiting.postMessage('take over');
  // (With the page's icon, or the browser asks for one the site lacks.)
  return new Response('<!DOCTYPE html><title>ZINGBAT</title><link rel="icon" href="favicon.svg">',
                      { headers: { 'Content-Type': 'text/html; charset=utf-8', Refresh: '0' } });
}

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== self.location.origin) return;
  // The address's words (?arg=...) choose the run, not the file; the
  // folder's own address is its index.html.
  const scope = new URL(self.registration.scope);
  const file = url.pathname === scope.pathname ? 'index.html' : e.request;
  e.respondWith((async () => {
    const handed = await handOver(e.request);
    if (handed) return handed;
    const kept = await (await caches.open(CACHE)).match(file, { ignoreSearch: true });
    return kept || fetch(e.request);
  })());
});
