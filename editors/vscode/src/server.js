'use strict';
// Where the language server is: the path in the setting stackrun.server.path, or
// stackrun-lsp found on PATH. Kept free of the vscode module so that it runs under plain node.

const fs = require('fs');
const os = require('os');
const path = require('path');

const SERVER_NAME = 'stackrun-lsp';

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
 * Decides which command starts the server.
 * @param {string} configured the value of stackrun.server.path ('' when unset)
 * @param {{searchPath?: string, home?: string, workspaceFolder?: string, platform?: string}} where
 * @returns {{command: string} | {error: string}}
 */
function resolveServerCommand(configured, where = {}) {
  const setting = (configured || '').trim();
  if (setting) {
    let file = setting;
    if (file === '~' || file.startsWith('~/')) file = path.join(where.home || os.homedir(), file.slice(1));
    if (!path.isAbsolute(file) && where.workspaceFolder) file = path.join(where.workspaceFolder, file);
    if (!isExecutableFile(file)) {
      return { error: `stackrun.server.path is set to "${setting}", which is not an executable file.` };
    }
    return { command: file };
  }
  const found = findOnPath(SERVER_NAME, where.searchPath, where.platform);
  if (!found) {
    return {
      error:
        `${SERVER_NAME} was not found on PATH. Install it, or set stackrun.server.path ` +
        'to the binary.',
    };
  }
  return { command: found };
}

module.exports = { SERVER_NAME, findOnPath, resolveServerCommand };
