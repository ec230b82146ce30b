// Keeps the page and the module for use offline: every file is served from
// the cache first, and the cache is filled when the page is first loaded. The
// decoding module, fetched only with the first picture that needs it, is kept
// when it is fetched, as are its libraries' licences.
const CACHE = 'posterink-page-2';
const FILES = [
  './',
  'index.html',
  'style.css',
  'app.js',
  'formats.js',
  'render-worker.js',
  'posterink/index.js',
  'posterink/dist/posterink-core.js',
  'posterink/dist/posterink-core.wasm',
  'posterink/dist/posterink-threads.js',
  'posterink/dist/posterink-threads.wasm',
  'posterink/dist/posterink-threads.worker.js',
];
const KEPT_WHEN_FETCHED = /\/(formats-worker\.js|posterink\/dist\/(posterink-formats\.(js|wasm)|licences\/[^/]+))$/;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((key) => key !== CACHE).map((key) => caches.delete(key))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.match(event.request, { ignoreSearch: true }).then((hit) => hit ||
    fetch(event.request).then((response) => {
      if (response.ok && KEPT_WHEN_FETCHED.test(new URL(event.request.url).pathname)) {
        const copy = response.clone();
        event.waitUntil(caches.open(CACHE).then((cache) => cache.put(event.request, copy)));
      }
      return response;
    })));
});
