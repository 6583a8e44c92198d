'use strict';
// Where the client looks for stackrun-lsp and stackrun-dap: the setting first, then PATH.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { resolveServerCommand, resolveDebuggerCommand } = require('../../src/server');

function scratch() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'stackrun-server-'));
  const file = (rel, mode) => {
    const full = path.join(root, rel);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, '#!/bin/sh\n');
    fs.chmodSync(full, mode);
    return full;
  };
  return { root, file, cleanup: () => fs.rmSync(root, { recursive: true, force: true }) };
}

test('the setting and PATH decide the command', { skip: process.platform === 'win32' }, () => {
  const s = scratch();
  try {
    const onPath = s.file('bin/stackrun-lsp', 0o755);
    s.file('noexec/stackrun-lsp', 0o644);
    const configured = s.file('opt/my-lsp', 0o755);
    const inHome = s.file('home/tools/lsp', 0o755);
    const inWorkspace = s.file('ws/build/lsp', 0o755);
    const cases = [
      // [setting, PATH, expected command or the start of the error]
      ['', `${s.root}/empty:${s.root}/bin`, { command: onPath }],
      ['', `${s.root}/noexec:${s.root}/bin`, { command: onPath }],
      ['  ', `${s.root}/bin`, { command: onPath }],
      ['', `${s.root}/noexec`, { error: 'stackrun-lsp was not found on PATH' }],
      ['', '', { error: 'stackrun-lsp was not found on PATH' }],
      [configured, '', { command: configured }],
      [configured, `${s.root}/bin`, { command: configured }],
      ['~/tools/lsp', '', { command: inHome }],
      ['build/lsp', '', { command: inWorkspace }],
      [`${s.root}/opt/missing`, `${s.root}/bin`, { error: 'stackrun.server.path is set to' }],
      [`${s.root}/noexec/stackrun-lsp`, `${s.root}/bin`, { error: 'stackrun.server.path is set to' }],
    ];
    for (const [setting, searchPath, expected] of cases) {
      const got = resolveServerCommand(setting, {
        searchPath,
        home: path.join(s.root, 'home'),
        workspaceFolder: path.join(s.root, 'ws'),
      });
      if (expected.command) {
        assert.deepEqual(got, expected, `setting ${JSON.stringify(setting)}, PATH ${searchPath}`);
      } else {
        assert.ok(got.error && got.error.startsWith(expected.error), `${setting}: ${JSON.stringify(got)}`);
      }
    }
  } finally {
    s.cleanup();
  }
});

test('the debug adapter: its own name on PATH and its own setting', { skip: process.platform === 'win32' }, () => {
  const s = scratch();
  try {
    const adapter = s.file('bin/stackrun-dap', 0o755);
    s.file('lsp/stackrun-lsp', 0o755);
    const cases = [
      // [setting, PATH, expected command or the start of the error]
      ['', `${s.root}/lsp:${s.root}/bin`, { command: adapter }],
      ['', `${s.root}/lsp`, { error: 'stackrun-dap was not found on PATH. Install it, or set stackrun.debugger.path' }],
      ['~/dap', `${s.root}/bin`, { error: 'stackrun.debugger.path is set to "~/dap"' }],
    ];
    for (const [setting, searchPath, expected] of cases) {
      const got = resolveDebuggerCommand(setting, { searchPath, home: path.join(s.root, 'home') });
      if (expected.command) assert.deepEqual(got, expected);
      else assert.ok(got.error && got.error.startsWith(expected.error), `${setting}: ${JSON.stringify(got)}`);
    }
  } finally {
    s.cleanup();
  }
});
