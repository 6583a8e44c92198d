'use strict';
// activate() against stand-ins for the vscode module and the language client: what it starts,
// what it registers, and what it says when the server or the debug adapter is missing.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

const manifest = require('../../package.json');
const extensionPath = require.resolve('../../src/extension');

function fakeWorld(settings) {
  const world = {
    clients: [],
    errors: [],
    commands: new Map(),
    configListeners: [],
    terminals: [],
    adapterFactories: new Map(),
    configurationProviders: new Map(),
  };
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
      textDocuments: [],
      getConfiguration: (section) => ({
        get: (key, fallback) => (settings[`${section}.${key}`] ?? fallback),
      }),
      onDidChangeConfiguration: (listener) => {
        world.configListeners.push(listener);
        return { dispose() {} };
      },
    },
    window: {
      activeTextEditor: undefined,
      showErrorMessage: async (message) => { world.errors.push(message); return undefined; },
      createTerminal: (options) => {
        const terminal = { options, shown: 0, show() { this.shown++; } };
        world.terminals.push(terminal);
        return terminal;
      },
    },
    commands: {
      registerCommand: (id, handler) => {
        world.commands.set(id, handler);
        return { dispose() {} };
      },
      executeCommand: async () => undefined,
    },
    debug: {
      registerDebugAdapterDescriptorFactory: (type, factory) => {
        world.adapterFactories.set(type, factory);
        return { dispose() {} };
      },
      registerDebugConfigurationProvider: (type, provider) => {
        world.configurationProviders.set(type, provider);
        return { dispose() {} };
      },
    },
    DebugAdapterExecutable: class {
      constructor(command, args) {
        Object.assign(this, { command, args });
      }
    },
  };
  world.vscode = vscode;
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

// The debug adapter's descriptor for a session, with |searchPath| as PATH.
function adapterDescriptor(world, searchPath) {
  const originalPath = process.env.PATH;
  process.env.PATH = searchPath;
  try {
    const descriptor = world.adapterFactories.get('stackrun').createDebugAdapterDescriptor({}, undefined);
    assert.ok(descriptor instanceof world.vscode.DebugAdapterExecutable);
    return { ...descriptor };
  } finally {
    process.env.PATH = originalPath;
  }
}

// A stand-in for a document open in the editor: its URI as the vscode module gives it.
function fakeDocument(fsPath, { scheme = 'file', dirty = false } = {}) {
  const uri = { fsPath, scheme, toString: () => `${scheme}://${fsPath}` };
  const document = { uri, isDirty: dirty, saved: 0 };
  document.save = async () => {
    document.saved++;
    document.isDirty = false;
    return true;
  };
  return document;
}

// Runs the command "stackrun.run" with |searchPath| as PATH.
async function run(world, searchPath, ...args) {
  const originalPath = process.env.PATH;
  process.env.PATH = searchPath;
  try {
    return await world.commands.get('stackrun.run')(...args);
  } finally {
    process.env.PATH = originalPath;
  }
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
  const run = manifest.contributes.commands.find((c) => c.command === 'stackrun.run');
  assert.equal(run && run.title, 'Run this program');
  const contributed = new Set(manifest.contributes.commands.map((c) => c.command));
  for (const [menu, entries] of Object.entries(manifest.contributes.menus)) {
    for (const entry of entries) assert.ok(contributed.has(entry.command), `${menu}: ${entry.command}`);
  }
});

test('manifest: the debugger, its launch attributes and configurations, breakpoints in stackrun files', () => {
  assert.ok(manifest.activationEvents.includes('onDebugResolve:stackrun'));
  assert.deepEqual(manifest.contributes.breakpoints, [{ language: 'stackrun' }]);
  assert.ok(manifest.contributes.configuration.properties['stackrun.debugger.path']);
  const [debuggerContribution] = manifest.contributes.debuggers;
  assert.equal(debuggerContribution.type, 'stackrun');
  assert.equal(typeof debuggerContribution.label, 'string');
  const { launch } = debuggerContribution.configurationAttributes;
  assert.deepEqual(launch.required, ['program']);
  assert.deepEqual(
    Object.entries(launch.properties).map(([name, p]) => [name, p.type]),
    [['program', 'string'], ['stopOnEntry', 'boolean'], ['input', 'string']],
  );
  const configurations = [
    ...debuggerContribution.initialConfigurations,
    ...debuggerContribution.configurationSnippets.map((s) => s.body),
  ];
  assert.ok(debuggerContribution.configurationSnippets.length > 0);
  for (const configuration of configurations) {
    assert.equal(configuration.type, 'stackrun');
    assert.equal(configuration.request, 'launch');
    assert.match(configuration.program, /\$\{file\}/);
    for (const key of Object.keys(configuration)) {
      assert.ok(['type', 'request', 'name'].includes(key) || key in launch.properties, key);
    }
  }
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
    assert.equal(context.subscriptions.length, 5);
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

test('Run this program: stackrun from PATH runs the file in a new terminal, saved first', { skip: process.platform === 'win32' }, async () => {
  const { dir, server } = serverDir();
  try {
    const interpreter = path.join(dir, 'stackrun');
    fs.copyFileSync(server, interpreter);
    fs.chmodSync(interpreter, 0o755);
    const { world } = await activateWith({}, dir);
    const program = path.join(dir, 'src', 'hello.srun');
    const edited = fakeDocument(program, { dirty: true });
    world.vscode.window.activeTextEditor = { document: edited };
    world.vscode.workspace.textDocuments = [edited];

    // From the command palette: the active editor's file; from the editor's Run menu: the
    // file it names.
    const other = path.join(dir, 'other.srun');
    await run(world, dir);
    await run(world, dir, fakeDocument(other).uri);
    assert.deepEqual(world.errors, []);
    assert.deepEqual(
      world.terminals.map((t) => [t.options, t.shown]),
      [
        [{ name: 'stackrun: hello.srun', shellPath: interpreter, shellArgs: [program], cwd: path.dirname(program) }, 1],
        [{ name: 'stackrun: other.srun', shellPath: interpreter, shellArgs: [other], cwd: dir }, 1],
      ],
    );
    assert.equal(edited.saved, 1, 'the unsaved program is saved before it runs');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('Run this program: no terminal without stackrun, a file or an editor', async () => {
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'stackrun-empty-'));
  try {
    const { world } = await activateWith({}, empty);
    world.errors.length = 0; // what activation said about stackrun-lsp
    const cases = [
      // [active editor's document, what the message says]
      [undefined, /^Open a stackrun program/],
      [fakeDocument('Untitled-1', { scheme: 'untitled' }), /^Save the program to a file/],
      [fakeDocument(path.join(empty, 'hello.srun')), /^stackrun was not found on PATH/],
    ];
    for (const [document, message] of cases) {
      world.vscode.window.activeTextEditor = document && { document };
      world.errors.length = 0;
      await run(world, empty);
      assert.equal(world.errors.length, 1, String(message));
      assert.match(world.errors[0], message);
    }
    assert.deepEqual(world.terminals, []);
  } finally {
    fs.rmSync(empty, { recursive: true, force: true });
  }
});

test('debug sessions run stackrun-dap from PATH or the setting, and say when it is missing', { skip: process.platform === 'win32' }, async () => {
  const { dir } = serverDir();
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'stackrun-empty-'));
  try {
    const adapter = path.join(dir, 'stackrun-dap');
    fs.writeFileSync(adapter, '#!/bin/sh\n');
    fs.chmodSync(adapter, 0o755);
    const settings = {};
    const { world } = await activateWith(settings, dir);
    assert.deepEqual(adapterDescriptor(world, dir), { command: adapter, args: [] });
    assert.throws(() => adapterDescriptor(world, empty), /stackrun-dap was not found on PATH.*stackrun\.debugger\.path/);
    settings['stackrun.debugger.path'] = adapter;
    assert.deepEqual(adapterDescriptor(world, empty), { command: adapter, args: [] });
    settings['stackrun.debugger.path'] = path.join(empty, 'missing');
    assert.throws(() => adapterDescriptor(world, dir), /stackrun\.debugger\.path is set to/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(empty, { recursive: true, force: true });
  }
});

test('F5 without a launch.json debugs the stackrun file in the editor; a configuration needs a program', async () => {
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'stackrun-empty-'));
  try {
    const { world } = await activateWith({}, empty);
    world.errors.length = 0; // what activation said about stackrun-lsp
    const provider = world.configurationProviders.get('stackrun');
    const stackrunFile = { ...fakeDocument(path.join(empty, 'a.srun')), languageId: 'stackrun' };
    const written = { type: 'stackrun', request: 'launch', name: 'mine', program: 'a.srun', input: '1\n' };
    const cases = [
      // [active editor's document, configuration, resolved configuration or the message]
      [stackrunFile, {}, { type: 'stackrun', request: 'launch', name: 'Debug this program', program: '${file}' }],
      [stackrunFile, written, written],
      [undefined, written, written],
      [undefined, {}, /^Open a stackrun program/],
      [{ ...fakeDocument(path.join(empty, 'a.txt')), languageId: 'plaintext' }, {}, /^Open a stackrun program/],
      [{ ...fakeDocument('Untitled-1', { scheme: 'untitled' }), languageId: 'stackrun' }, {}, /^Save the program/],
      [stackrunFile, { type: 'stackrun', request: 'launch', name: 'none' }, /names no program/],
    ];
    for (const [document, config, expected] of cases) {
      world.vscode.window.activeTextEditor = document && { document };
      world.errors.length = 0;
      const resolved = provider.resolveDebugConfiguration(undefined, config);
      if (expected instanceof RegExp) {
        assert.equal(resolved, undefined, String(expected));
        assert.equal(world.errors.length, 1, String(expected));
        assert.match(world.errors[0], expected);
      } else {
        assert.deepEqual(resolved, expected);
        assert.deepEqual(world.errors, []);
      }
    }
  } finally {
    fs.rmSync(empty, { recursive: true, force: true });
  }
});
