'use strict';
// The bundle loads with the vscode module as its only outside module, and the .vsix holds the
// bundle, the grammar and the language configuration and no node_modules.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const Module = require('module');
const { execFileSync } = require('child_process');

const root = path.join(__dirname, '../..');

// Any property of the stand-in is a class, which is all the client's modules need at load time.
function anything() {
  return new Proxy(class {}, { get: (target, key) => (key in target ? target[key] : anything()) });
}

test('the bundle needs no module but vscode', () => {
  const bundle = path.join(root, 'dist/extension.js');
  const requested = new Set();
  const originalLoad = Module._load;
  Module._load = function (request, parent, isMain) {
    if (parent && parent.filename === bundle) requested.add(request);
    if (request === 'vscode') return anything();
    return originalLoad.call(this, request, parent, isMain);
  };
  try {
    delete require.cache[bundle];
    const extension = require(bundle);
    assert.equal(typeof extension.activate, 'function');
    assert.equal(typeof extension.deactivate, 'function');
  } finally {
    Module._load = originalLoad;
  }
  assert.ok(requested.has('vscode'), [...requested].join(', '));
  const builtin = new Set(Module.builtinModules);
  const outside = [...requested].filter((r) => r !== 'vscode' && !builtin.has(r.replace(/^node:/, '')));
  assert.deepEqual(outside, []);
});

// Entries of a zip file: name, compression method, sizes and where the data starts.
function zipEntries(buffer) {
  let end = buffer.length - 22;
  while (end >= 0 && buffer.readUInt32LE(end) !== 0x06054b50) end--;
  assert.ok(end >= 0, 'end of central directory found');
  const count = buffer.readUInt16LE(end + 10);
  let at = buffer.readUInt32LE(end + 16);
  const entries = new Map();
  for (let i = 0; i < count; i++) {
    assert.equal(buffer.readUInt32LE(at), 0x02014b50);
    const method = buffer.readUInt16LE(at + 10);
    const compressed = buffer.readUInt32LE(at + 20);
    const nameLength = buffer.readUInt16LE(at + 28);
    const extraLength = buffer.readUInt16LE(at + 30);
    const commentLength = buffer.readUInt16LE(at + 32);
    const local = buffer.readUInt32LE(at + 42);
    const name = buffer.toString('utf8', at + 46, at + 46 + nameLength);
    const dataStart = local + 30 + buffer.readUInt16LE(local + 26) + buffer.readUInt16LE(local + 28);
    entries.set(name, () => {
      const data = buffer.subarray(dataStart, dataStart + compressed);
      return method === 8 ? zlib.inflateRawSync(data) : data;
    });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

test('the .vsix holds what the manifest names and no node_modules', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'stackrun-vsix-'));
  try {
    const vsix = path.join(out, 'stackrun.vsix');
    execFileSync(
      path.join(root, 'node_modules/.bin/vsce'),
      ['package', '--no-dependencies', '--allow-missing-repository', '--out', vsix],
      { cwd: root, stdio: 'pipe' },
    );
    const entries = zipEntries(fs.readFileSync(vsix));
    const names = [...entries.keys()];
    assert.deepEqual(names.filter((n) => /node_modules|^extension\/(src|test)\//.test(n)), []);

    const manifest = JSON.parse(entries.get('extension/package.json')().toString());
    const packaged = (p) => `extension/${path.posix.normalize(p)}`;
    const wanted = [
      manifest.main.endsWith('.js') ? manifest.main : `${manifest.main}.js`,
      ...manifest.contributes.grammars.map((g) => g.path),
      ...manifest.contributes.languages.map((l) => l.configuration),
    ].map(packaged);
    for (const file of wanted) assert.ok(entries.has(file), `${file} in ${names.join(', ')}`);

    const grammar = JSON.parse(entries.get(packaged(manifest.contributes.grammars[0].path))().toString());
    assert.equal(grammar.scopeName, 'source.stackrun');
    const bundle = entries.get(packaged(manifest.main))().toString();
    assert.match(bundle, /stackrun\.restartServer/);
    assert.match(bundle, /stackrun\.run\b/);
    assert.match(bundle, /stackrun-dap/);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
