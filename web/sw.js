// The offline copy of Brickfall. Every file of one build is cached under a name made
// from the build's hash, so a new build installs its own copy beside the old one and
// deletes the old one when it takes over. Each file crosses the network once: on a first
// visit the page registers the worker after its first frame, and the worker takes the
// page's small files from the browser's HTTP cache, where the page just put them; the
// game's code and data are stored as the page downloads them (the page puts them in the
// copy, since it starts before the worker has taken it over). A new build's worker
// fetches every file anew, in the background, while the old copy still serves. Once the
// copy is whole the page starts from it at once, with no wait on the network; the
// browser meanwhile checks this file for a new build.
'use strict';
const CACHE = 'brickfall-@VERSION@';
const SHELL = @SHELL@;
const GAME = @GAME@;

// The page is cached under both of its names, from one download.
const kPageNames = ['./', 'index.html'];

// The address the open page was loaded from: the browser holds that download, whatever
// its query string (the game's command line; the page is the same for all).
const openPage = async () => {
  const scope = new URL(self.registration.scope);
  const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  const names = kPageNames.map((name) => new URL(name, scope).pathname);
  const open = windows.map((client) => new URL(client.url)).find((url) => names.includes(url.pathname));
  return open ? open.href : kPageNames[0];
};

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.keys()
      .then(async (names) => {
        const update = names.some((name) => name.startsWith('brickfall-') && name !== CACHE);
        // What a first visit's page loaded is this build's; an update must not get the
        // old build's page from the HTTP cache.
        const cacheMode = update ? 'reload' : 'force-cache';
        const cache = await caches.open(CACHE);
        const files = SHELL.filter((file) => !kPageNames.includes(file)).concat(update ? GAME : []);
        const page = await fetch(new Request(await openPage(), { cache: cacheMode }));
        if (!page.ok) throw new Error('the page: HTTP ' + page.status);
        await Promise.all([
          ...kPageNames.map((name) => cache.put(name, page.clone())),
          cache.addAll(files.map((file) => new Request(file, { cache: cacheMode }))),
        ]);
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
