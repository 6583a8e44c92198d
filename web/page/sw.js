// The page's service worker: every file of the site is kept in a cache once the page has
// loaded, and answered from there when the network or the server is gone, so that Reset,
// the examples and shared links work offline. Online, the server is asked first (a 304 costs
// a few hundred bytes), so a rebuilt site is seen at once.
/* eslint-env serviceworker */
const CACHE = 'stackrun-playground-v1';
const FILES = ['./', 'index.html', 'style.css', 'app.js', 'worker.js', 'analysis_worker.js',
  'engine.js', 'engine.wasm', 'examples.json', 'language.md', 'tutorial.md', 'idioms.md',
  'tables.json'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((key) => key !== CACHE).map((key) => caches.delete(key))))
    .then(() => self.clients.claim()));
});

async function answer(request) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.ok) await cache.put(request, response.clone());
    return response;
  } catch (error) {
    const kept = await cache.match(request, { ignoreSearch: true });
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith(answer(event.request));
});
