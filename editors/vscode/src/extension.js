'use strict';
// Starts stackrun-lsp over stdin/stdout for stackrun documents and restarts it when its path
// changes or on the command "stackrun: Restart Language Server"; "stackrun: Run this program"
// runs the current file with stackrun in an integrated terminal; debug sessions of type
// "stackrun" run stackrun-dap.

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const { resolveServerCommand } = require('./server');
const { runTerminalOptions } = require('./run');
const { DEBUG_TYPE, debugAdapterCommand, launchConfiguration } = require('./debug');

const LANGUAGE_ID = 'stackrun';

/** @type {LanguageClient | undefined} */
let client;

function workspaceFolderPath() {
  const folders = vscode.workspace.workspaceFolders;
  return folders && folders.length > 0 ? folders[0].uri.fsPath : undefined;
}

async function startClient() {
  const configured = vscode.workspace.getConfiguration('stackrun').get('server.path', '');
  const resolved = resolveServerCommand(configured, {
    searchPath: process.env.PATH,
    workspaceFolder: workspaceFolderPath(),
  });
  if ('error' in resolved) {
    const choice = await vscode.window.showErrorMessage(resolved.error, 'Open Settings');
    if (choice === 'Open Settings') {
      await vscode.commands.executeCommand('workbench.action.openSettings', 'stackrun.server.path');
    }
    return;
  }
  // No transport given: the client then talks over the process's stdin and stdout and adds no
  // --stdio argument.
  const serverOptions = { command: resolved.command, args: [] };
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: LANGUAGE_ID },
      { scheme: 'untitled', language: LANGUAGE_ID },
    ],
  };
  client = new LanguageClient(LANGUAGE_ID, 'stackrun language server', serverOptions, clientOptions);
  try {
    await client.start();
  } catch (error) {
    // The client has written the details to its output channel; the extension stays active so
    // that the restart command and a corrected setting can try again.
    void vscode.window.showErrorMessage(
      `stackrun-lsp (${resolved.command}) could not be started: ${error && error.message ? error.message : error}`,
    );
  }
}

async function stopClient() {
  const running = client;
  client = undefined;
  if (!running) return;
  try {
    await running.stop();
  } catch {
    // A client whose server never started or has died has nothing left to stop.
  }
}

async function restartClient() {
  await stopClient();
  await startClient();
}

/**
 * Runs a program in a new terminal: the file of |uri| (as the editor's Run menu passes it), else
 * the active editor's. A document with unsaved changes is saved first, as stackrun reads the
 * file.
 * @returns {Promise<import('vscode').Terminal | undefined>}
 */
async function runProgram(uri) {
  const active = vscode.window.activeTextEditor;
  const target = uri && uri.fsPath ? uri : active && active.document.uri;
  if (!target) {
    void vscode.window.showErrorMessage('Open a stackrun program to run it.');
    return undefined;
  }
  if (target.scheme !== 'file') {
    void vscode.window.showErrorMessage('Save the program to a file to run it.');
    return undefined;
  }
  const document = vscode.workspace.textDocuments.find((d) => d.uri.toString() === target.toString());
  if (document && document.isDirty && !(await document.save())) return undefined;
  const options = runTerminalOptions(target.fsPath, { searchPath: process.env.PATH });
  if ('error' in options) {
    void vscode.window.showErrorMessage(options.error);
    return undefined;
  }
  const terminal = vscode.window.createTerminal(options);
  terminal.show();
  return terminal;
}

/** Starts stackrun-dap for a debug session; a missing adapter fails the session with why. */
const debugAdapterFactory = {
  createDebugAdapterDescriptor() {
    const configured = vscode.workspace.getConfiguration('stackrun').get('debugger.path', '');
    const resolved = debugAdapterCommand(configured, {
      searchPath: process.env.PATH,
      workspaceFolder: workspaceFolderPath(),
    });
    if ('error' in resolved) throw new Error(resolved.error);
    return new vscode.DebugAdapterExecutable(resolved.command, resolved.args);
  },
};

/** Fills in F5 without a launch.json; a configuration without a program says so and stops. */
const debugConfigurationProvider = {
  resolveDebugConfiguration(folder, config) {
    const active = vscode.window.activeTextEditor;
    const resolved = launchConfiguration(config, active && active.document);
    if ('error' in resolved) {
      void vscode.window.showErrorMessage(resolved.error);
      return undefined;
    }
    return resolved.config;
  },
};

/** @param {import('vscode').ExtensionContext} context */
async function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory(DEBUG_TYPE, debugAdapterFactory),
    vscode.debug.registerDebugConfigurationProvider(DEBUG_TYPE, debugConfigurationProvider),
    vscode.commands.registerCommand('stackrun.restartServer', restartClient),
    vscode.commands.registerCommand('stackrun.run', runProgram),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration('stackrun.server.path')) return restartClient();
      return undefined;
    }),
  );
  await startClient();
}

function deactivate() {
  return stopClient();
}

module.exports = { activate, deactivate };
