'use strict';
// activate() against stand-ins for the vscode module and the language client: what it starts,
// what it registers, and what it says when the server is missing.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

const manifest = require('../../package.json');
const extensionPath = require.resolve('../../src/extension');

function fakeWorld(settings) {
  const world = { clients: [], errors: [], commands: new Map(), configListeners: [] };
  class LanguageClient {
    constructor(id, name, serverOptions, clientOptions) {
      Object.assign(this, { id, name, serverOptions, clientOptions, started: 0, stopped: 0 });
      world.clients.push(this);
    }
    async start() { this.started++; }
    async stop() { this.stopped++; }
  }
  const vscode = {
    workspace: {
      workspaceFolders: undefined,
      getConfiguration: (section) => ({
        get: (key, fallback) => (settings[`${section}.${key}`] ?? fallback),
      }),
      onDidChangeConfiguration: (listener) => {
        world.configListeners.push(listener);
        return { dispose() {} };
      },
    },
    window: {
      showErrorMessage: async (message) => { world.errors.push(message); return undefined; },
    },
    commands: {
      registerCommand: (id, handler) => {
        world.commands.set(id, handler);
        return { dispose() {} };
      },
      executeCommand: async () => undefined,
    },
  };
  return { world, modules: { vscode, 'vscode-languageclient/node': { LanguageClient } } };
}

async function activateWith(settings, searchPath) {
  const { world, modules } = fakeWorld(settings);
  const originalLoad = Module._load;
  const originalPath = process.env.PATH;
  Module._load = function (request, parent, isMain) {
    if (request in modules) return modules[request];
    return originalLoad.call(this, request, parent, isMain);
  };
  process.env.PATH = searchPath;
  try {
    delete require.cache[extensionPath];
    const extension = require(extensionPath);
    const context = { subscriptions: [] };
    await extension.activate(context);
    return { world, extension, context };
  } finally {
    Module._load = originalLoad;
    process.env.PATH = originalPath;
  }
}

function serverDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'stackrun-activation-'));
  const server = path.join(dir, 'stackrun-lsp');
  fs.writeFileSync(server, '#!/bin/sh\n');
  fs.chmodSync(server, 0o755);
  return { dir, server };
}

test('manifest: activated by the language it contributes, with its grammar', () => {
  assert.ok(manifest.activationEvents.includes('onLanguage:stackrun'));
  const [language] = manifest.contributes.languages;
  assert.equal(language.id, 'stackrun');
  assert.ok(language.extensions.includes('.srun'));
  const [grammar] = manifest.contributes.grammars;
  assert.equal(grammar.language, 'stackrun');
  const scopeName = JSON.parse(fs.readFileSync(path.join(__dirname, '../..', grammar.path))).scopeName;
  assert.equal(scopeName, grammar.scopeName);
  assert.ok(manifest.contributes.configuration.properties['stackrun.server.path']);
});

test('starts stackrun-lsp from PATH over stdio for stackrun documents', { skip: process.platform === 'win32' }, async () => {
  const { dir, server } = serverDir();
  try {
    const { world, context } = await activateWith({}, dir);
    assert.deepEqual(world.errors, []);
    assert.equal(world.clients.length, 1);
    const [client] = world.clients;
    assert.equal(client.id, 'stackrun');
    assert.equal(client.started, 1);
    // No transport: the client then uses the process's stdin and stdout and adds no --stdio.
    assert.deepEqual(client.serverOptions, { command: server, args: [] });
    assert.deepEqual(
      client.clientOptions.documentSelector.map((s) => s.language),
      ['stackrun', 'stackrun'],
    );
    const contributed = manifest.contributes.commands.map((c) => c.command).sort();
    assert.deepEqual([...world.commands.keys()].sort(), contributed);
    assert.equal(context.subscriptions.length, 2);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a changed stackrun.server.path restarts the server; deactivate stops it', { skip: process.platform === 'win32' }, async () => {
  const first = serverDir();
  const second = serverDir();
  try {
    const settings = {};
    const { world, extension } = await activateWith(settings, first.dir);
    settings['stackrun.server.path'] = second.server;
    await world.configListeners[0]({ affectsConfiguration: (s) => s === 'stackrun.server.path' });
    assert.equal(world.clients.length, 2);
    assert.equal(world.clients[0].stopped, 1);
    assert.equal(world.clients[1].serverOptions.command, second.server);
    assert.equal(world.clients[1].started, 1);

    await world.configListeners[0]({ affectsConfiguration: () => false });
    assert.equal(world.clients.length, 2, 'an unrelated setting restarts nothing');

    await world.commands.get('stackrun.restartServer')();
    assert.equal(world.clients.length, 3);
    assert.equal(world.clients[1].stopped, 1);

    await extension.deactivate();
    assert.equal(world.clients[2].stopped, 1);
  } finally {
    fs.rmSync(first.dir, { recursive: true, force: true });
    fs.rmSync(second.dir, { recursive: true, force: true });
  }
});

test('without a server it says so and starts nothing', async () => {
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'stackrun-empty-'));
  try {
    const { world } = await activateWith({}, empty);
    assert.equal(world.clients.length, 0);
    assert.equal(world.errors.length, 1);
    assert.match(world.errors[0], /stackrun-lsp was not found on PATH.*stackrun\.server\.path/);
    assert.ok(world.commands.has('stackrun.restartServer'), 'the restart command stays available');
  } finally {
    fs.rmSync(empty, { recursive: true, force: true });
  }
});
