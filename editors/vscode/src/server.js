'use strict';
// Where the language server and the debug adapter are: the path in their setting
// (stackrun.server.path, stackrun.debugger.path), or the binary found on PATH. Kept free of the
// vscode module so that it runs under plain node.

const fs = require('fs');
const os = require('os');
const path = require('path');

const SERVER_NAME = 'stackrun-lsp';
/** Each binary the extension starts, and the setting that names it. */
const SERVER = { name: SERVER_NAME, setting: 'stackrun.server.path' };
const DEBUGGER = { name: 'stackrun-dap', setting: 'stackrun.debugger.path' };

function isExecutableFile(file) {
  try {
    if (!fs.statSync(file).isFile()) return false;
    if (process.platform !== 'win32') fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/**
 * Finds |name| in the directories of |searchPath| (a PATH value), as a shell would.
 * @returns {string|undefined} the first executable file found
 */
function findOnPath(name, searchPath, platform = process.platform, pathExt = process.env.PATHEXT) {
  const delimiter = platform === 'win32' ? ';' : ':';
  const extensions =
    platform === 'win32' ? ['', ...(pathExt || '.EXE;.CMD;.BAT;.COM').split(';')] : [''];
  for (const dir of (searchPath || '').split(delimiter)) {
    if (!dir) continue;
    for (const extension of extensions) {
      const candidate = path.join(dir, name + extension);
      if (isExecutableFile(candidate)) return candidate;
    }
  }
  return undefined;
}

/**
 * Decides which command starts |tool|.
 * @param {{name: string, setting: string}} tool SERVER or DEBUGGER
 * @param {string} configured the value of the tool's setting ('' when unset)
 * @param {{searchPath?: string, home?: string, workspaceFolder?: string, platform?: string}} where
 * @returns {{command: string} | {error: string}}
 */
function resolveToolCommand(tool, configured, where = {}) {
  const setting = (configured || '').trim();
  if (setting) {
    let file = setting;
    if (file === '~' || file.startsWith('~/')) file = path.join(where.home || os.homedir(), file.slice(1));
    if (!path.isAbsolute(file) && where.workspaceFolder) file = path.join(where.workspaceFolder, file);
    if (!isExecutableFile(file)) {
      return { error: `${tool.setting} is set to "${setting}", which is not an executable file.` };
    }
    return { command: file };
  }
  const found = findOnPath(tool.name, where.searchPath, where.platform);
  if (!found) {
    return {
      error: `${tool.name} was not found on PATH. Install it, or set ${tool.setting} to the binary.`,
    };
  }
  return { command: found };
}

/** The command that starts the language server (see resolveToolCommand). */
function resolveServerCommand(configured, where = {}) {
  return resolveToolCommand(SERVER, configured, where);
}

/** The command that starts the debug adapter (see resolveToolCommand). */
function resolveDebuggerCommand(configured, where = {}) {
  return resolveToolCommand(DEBUGGER, configured, where);
}

module.exports = { SERVER_NAME, DEBUGGER, findOnPath, resolveServerCommand, resolveDebuggerCommand };
