'use strict';
// How the command "stackrun: Run this program" runs a file: stackrun, found on PATH, as the
// process of a new integrated terminal, with the file as its one argument and the file's folder
// as the working directory. No shell stands in between, so no file name needs quoting for one.
// Kept free of the vscode module so that it runs under plain node.

const path = require('path');
const { findOnPath } = require('./server');

const INTERPRETER_NAME = 'stackrun';

/**
 * The options of the terminal that runs |file|.
 * @param {string} file the program's path
 * @param {{searchPath?: string, platform?: string}} where
 * @returns {{name: string, shellPath: string, shellArgs: string[], cwd: string} | {error: string}}
 */
function runTerminalOptions(file, where = {}) {
  const interpreter = findOnPath(INTERPRETER_NAME, where.searchPath, where.platform);
  if (!interpreter) {
    return { error: `${INTERPRETER_NAME} was not found on PATH: install it to run programs.` };
  }
  return {
    name: `stackrun: ${path.basename(file)}`,
    shellPath: interpreter,
    shellArgs: [file],
    cwd: path.dirname(file),
  };
}

module.exports = { INTERPRETER_NAME, runTerminalOptions };
