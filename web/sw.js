// The offline copy of Brickfall. Every file of one build is cached under a name made
// from the build's hash, so a new build installs its own copy beside the old one and
// deletes the old one when it takes over. The page itself is fetched fresh when the
// network answers and from the copy when it does not; every other file is named after
// its build and so is always served from the copy.
'use strict';
const CACHE = 'brickfall-@VERSION@';
const FILES = @FILES@;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(CACHE)
      .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' }))))
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(
        names.filter((name) => name.startsWith('brickfall-') && name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  if (request.mode === 'navigate') {
    // The query string is the game's command line; the page is the same for all.
    event.respondWith(
      fetch(request).catch(() => caches.open(CACHE).then((cache) => cache.match(request, { ignoreSearch: true }))
        .then((page) => page || Response.error())));
    return;
  }
  event.respondWith(
    caches.open(CACHE).then((cache) => cache.match(request)).then((copy) => copy || fetch(request)));
});
