// The development server: compressed files with validators, malformed requests, a busy port.
// Environment: STACKRUN_SITE (the built site).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { once } from 'node:events';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync, brotliDecompressSync } from 'node:zlib';
import { serve } from '../serve.mjs';

const site = process.env.STACKRUN_SITE;
const here = dirname(fileURLToPath(import.meta.url));
let server;

before(async () => {
  server = await serve(site, 0);
});
after(() => server.close());

/// The response to GET (or |method|) |path| (written as it goes on the wire) with |headers|.
function get(path, headers = {}, method = 'GET') {
  return new Promise((done, fail) => {
    const req = request({ host: '127.0.0.1', port: server.address().port, path, headers, method }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => done({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', fail);
    req.end();
  });
}

test('files go compressed as the client asks, and a revisit is answered 304', async () => {
  const file = readFileSync(join(site, 'app.js'));
  for (const [encoding, decode] of [['gzip', gunzipSync], ['br', brotliDecompressSync]]) {
    const response = await get('/app.js', { 'Accept-Encoding': encoding });
    assert.equal(response.status, 200);
    assert.equal(response.headers['content-encoding'], encoding);
    assert.ok(response.body.length < file.length / 2);
    assert.deepEqual(decode(response.body), file);
  }
  const plain = await get('/app.js');
  assert.equal(plain.headers['content-encoding'], undefined);
  assert.deepEqual(plain.body, file);
  assert.ok(plain.headers.etag && plain.headers['last-modified']);
  for (const validator of [{ 'If-None-Match': plain.headers.etag },
    { 'If-Modified-Since': plain.headers['last-modified'] }]) {
    const again = await get('/app.js', validator);
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
  }
  assert.equal((await get('/app.js', { 'If-None-Match': '"other"' })).status, 200);
});

test('malformed and outside addresses are refused and the server goes on', async () => {
  for (const [path, status] of [['/%E0%A4%A', 400], ['/%', 400], ['/..%2f..%2fetc/passwd', 400],
    ['/no-such-file', 404], ['/examples.json/', 404]]) {
    assert.equal((await get(path)).status, status, path);
  }
  assert.equal((await get('/')).status, 200);
});

test('a busy port gives one line that names WEB_PORT', () => {
  const run = spawnSync(process.execPath, [join(here, '../serve.mjs'), site,
    String(server.address().port)], { encoding: 'utf8', timeout: 10000 });
  assert.equal(run.status, 1);
  assert.equal(run.stdout, '');
  assert.match(run.stderr, /^Port \d+ is in use: .*WEB_PORT.*\n$/);
});

test('the site is only read: other methods are refused with the ones allowed', async () => {
  for (const method of ['POST', 'DELETE', 'PUT']) {
    const response = await get('/', {}, method);
    assert.equal(response.status, 405, method);
    assert.equal(response.headers.allow, 'GET, HEAD');
  }
  assert.equal((await get('/', {}, 'HEAD')).status, 200);
});

test('a connection left idle is closed, with or without a request before', { timeout: 20000 }, async () => {
  const quick = await serve(site, 0, '127.0.0.1', { idleMs: 200 });
  for (const sent of ['', 'GET / HTTP/1.1\r\nHost: localhost\r\n\r\n', 'GET / HTTP/1.1\r\n']) {
    const socket = connect(quick.address().port, '127.0.0.1');
    socket.on('data', () => {});
    socket.on('error', () => {});
    await once(socket, 'connect');
    socket.write(sent);
    await once(socket, 'close');
  }
  quick.close();
});
