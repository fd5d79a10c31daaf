// The offline copy of Brickfall. Every file of one build is cached under a name made
// from the build's hash, so a new build installs its own copy beside the old one and
// deletes the old one when it takes over. Each file crosses the network once: on a first
// visit the worker fetches only the page's small files, and the game's code and data are
// stored as the page downloads them (the page puts them in the copy too, since it starts
// before the worker has taken it over); a new build's worker fetches them all, in the
// background, while the old copy still serves. Once the copy is whole the page starts
// from it at once, with no wait on the network; the browser meanwhile checks this file
// for a new build.
'use strict';
const CACHE = 'brickfall-@VERSION@';
const SHELL = @SHELL@;
const GAME = @GAME@;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => {
        const update = names.some((name) => name.startsWith('brickfall-') && name !== CACHE);
        return caches.open(CACHE).then((cache) =>
          cache.addAll((update ? SHELL.concat(GAME) : SHELL).map((file) => new Request(file, { cache: 'reload' }))));
      })
      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(
        names.filter((name) => name.startsWith('brickfall-') && name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()));
});

// Whether the copy holds every file the page needs.
const whole = (cache) => Promise.all(GAME.map((file) => cache.match(file))).then((found) => found.every(Boolean));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  if (request.mode === 'navigate') {
    // The query string is the game's command line; the page is the same for all.
    event.respondWith(caches.open(CACHE).then(async (cache) => {
      const page = await cache.match(request, { ignoreSearch: true });
      if (page && (await whole(cache))) return page;
      return fetch(request).catch(() => page || Response.error());
    }));
    return;
  }
  event.respondWith(caches.open(CACHE).then(async (cache) => {
    const copy = await cache.match(request);
    if (copy) return copy;
    const response = await fetch(request);
    const path = new URL(request.url).pathname.split('/').pop() + new URL(request.url).search;
    if (response.ok && GAME.includes(path)) await cache.put(request, response.clone());
    return response;
  }));
});
