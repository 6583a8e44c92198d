'use strict';
// The debugger: sessions of type "stackrun" talk to stackrun-dap over its standard input and
// output, found as the language server is (the setting stackrun.debugger.path, else PATH), and
// F5 without a launch.json debugs the stackrun file in the editor. Kept free of the vscode module
// so that it runs under plain node.

const { resolveDebuggerCommand } = require('./server');

const DEBUG_TYPE = 'stackrun';
const LANGUAGE_ID = 'stackrun';

/**
 * The command that starts the adapter, or why there is none.
 * @param {string} configured the value of stackrun.debugger.path ('' when unset)
 * @param {{searchPath?: string, home?: string, workspaceFolder?: string}} where
 * @returns {{command: string, args: string[]} | {error: string}}
 */
function debugAdapterCommand(configured, where) {
  const resolved = resolveDebuggerCommand(configured, where);
  return 'error' in resolved ? resolved : { command: resolved.command, args: [] };
}

/**
 * The launch configuration a session starts with. An empty one (F5 with no launch.json) becomes
 * a launch of the stackrun document in the editor, as "${file}", which VS Code then replaces by
 * the file's path; any other one must name its program.
 * @param {object} config the configuration VS Code resolves
 * @param {{languageId: string, uri: {scheme: string}} | undefined} activeDocument
 * @returns {{config: object} | {error: string}}
 */
function launchConfiguration(config, activeDocument) {
  if (!config.type && !config.request && !config.name) {
    if (!activeDocument || activeDocument.languageId !== LANGUAGE_ID) {
      return { error: 'Open a stackrun program to debug it, or add a launch configuration of type "stackrun".' };
    }
    if (activeDocument.uri.scheme !== 'file') return { error: 'Save the program to a file to debug it.' };
    return {
      config: { type: DEBUG_TYPE, request: 'launch', name: 'Debug this program', program: '${file}' },
    };
  }
  if (typeof config.program !== 'string' || config.program.trim() === '') {
    return { error: 'The launch configuration names no program: add "program": "${file}" or a path.' };
  }
  return { config };
}

module.exports = { DEBUG_TYPE, debugAdapterCommand, launchConfiguration };
