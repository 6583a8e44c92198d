// Serves a folder (the built site) on localhost: node serve.mjs DIR [PORT]. Port 0 picks a free
// one. Prints the address once it listens. Files go compressed when the client takes gzip or
// brotli, with an ETag and Last-Modified, so that a revisit is answered 304 Not Modified. The
// site is read, never written: other methods than GET and HEAD are answered 405. A connection
// that stays idle is closed (IDLE_MS by default), so that clients gone quiet hold nothing.
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { brotliCompressSync, gzipSync, constants } from 'node:zlib';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.md': 'text/markdown; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};
const COMPRESSED = new Set(['.html', '.js', '.css', '.json', '.md', '.wasm']);
const METHODS = 'GET, HEAD';
/// How long a connection may stay without a request, or a request without its headers.
const IDLE_MS = 10000;

/// A file as it goes out, by path: its bodies per encoding and its validators, kept while the
/// file's size and time stay the same.
function fileCache() {
  const files = new Map();
  return async (file) => {
    const info = await stat(file);
    if (!info.isFile()) throw new Error('not a file');
    const stamp = `${info.size}-${info.mtimeMs}`;
    const cached = files.get(file);
    if (cached && cached.stamp === stamp) return cached;
    const body = await readFile(file);
    const entry = {
      stamp,
      etag: `"${createHash('sha1').update(body).digest('base64url')}"`,
      modified: info.mtime.toUTCString(),
      bodies: { identity: body },
    };
    if (COMPRESSED.has(extname(file))) {
      entry.bodies.br = brotliCompressSync(body, {
        params: { [constants.BROTLI_PARAM_QUALITY]: 9, [constants.BROTLI_PARAM_SIZE_HINT]: body.length },
      });
      entry.bodies.gzip = gzipSync(body, { level: 9 });
    }
    files.set(file, entry);
    return entry;
  };
}

function encodingFor(request, entry) {
  const accepted = String(request.headers['accept-encoding'] || '');
  for (const encoding of ['br', 'gzip']) {
    if (entry.bodies[encoding] && new RegExp(`\\b${encoding}\\b`).test(accepted)) return encoding;
  }
  return 'identity';
}

function notModified(request, entry) {
  const match = request.headers['if-none-match'];
  if (match) return match.split(',').some((tag) => tag.trim().replace(/^W\//, '') === entry.etag);
  const since = Date.parse(request.headers['if-modified-since'] || '');
  return !Number.isNaN(since) && Math.floor(Date.parse(entry.modified) / 1000) <= since / 1000;
}

/// The file a request names inside |root|, or null when it names none there.
function fileOf(root, url) {
  let path;
  try {
    path = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return null;  // a malformed address names no file
  }
  const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
  return file === root || file.startsWith(root + sep) ? file : null;
}

/// Serves |dir| on |port| of |host|; |idleMs|: how long a connection may stay idle.
export function serve(dir, port = 0, host = '127.0.0.1', { idleMs = IDLE_MS } = {}) {
  const root = resolve(dir);
  const read = fileCache();
  const server = createServer({
    keepAliveTimeout: idleMs, headersTimeout: idleMs, requestTimeout: 3 * idleMs,
    connectionsCheckingInterval: Math.max(10, idleMs / 2),
  }, async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: METHODS, 'Content-Type': 'text/plain' })
        .end('method not allowed\n');
      return;
    }
    const file = fileOf(root, request.url);
    if (!file) {
      response.writeHead(400, { 'Content-Type': 'text/plain' }).end('bad request\n');
      return;
    }
    let entry;
    try {
      entry = await read(file);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const headers = {
      'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: entry.etag,
      'Last-Modified': entry.modified,
      Vary: 'Accept-Encoding',
    };
    if (notModified(request, entry)) {
      response.writeHead(304, headers).end();
      return;
    }
    const encoding = encodingFor(request, entry);
    if (encoding !== 'identity') headers['Content-Encoding'] = encoding;
    headers['Content-Length'] = entry.bodies[encoding].length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : entry.bodies[encoding]);
  });
  // A connection that never sends a whole request is closed too.
  server.setTimeout(idleMs, (socket) => socket.destroy());
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => {
      server.off('error', fail);
      done(server);
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === resolve(new URL(import.meta.url).pathname)) {
  const [dir = 'build-web/site', port = '8000'] = process.argv.slice(2);
  try {
    const server = await serve(dir, Number(port));
    console.log(`The playground is at http://127.0.0.1:${server.address().port}/ (Ctrl+C ends)`);
  } catch (error) {
    console.error(error.code === 'EADDRINUSE'
      ? `Port ${port} is in use: choose another with WEB_PORT, as in make web WEB_PORT=8001.`
      : `The playground cannot be served on port ${port}: ${error.message}`);
    process.exit(1);
  }
}
