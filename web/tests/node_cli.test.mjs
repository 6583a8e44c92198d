// The node build of the command line where files are not plain: a program read from a FIFO, and
// the build inside a folder whose package.json makes .js files modules.
// Environment: STACKRUN_WEB_BUILD (the WebAssembly build folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const build = process.env.STACKRUN_WEB_BUILD;
const completed = (body, file) =>
  `Executing ${file}\r\n\r\n${body}\r\n\r\nExecution complete.\r\n>`;

function scratch() {
  return mkdtempSync(join(tmpdir(), 'stackrun-node-'));
}

test('a program named as a FIFO is read as a stream', async () => {
  const dir = scratch();
  try {
    const fifo = join(dir, 'prog');
    assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    const run = spawn(process.execPath, [join(build, 'stackrun.js'), fifo]);
    let out = '';
    run.stdout.on('data', (chunk) => (out += chunk));
    run.stdin.end('\n');
    writeFileSync(fifo, '48.69.');  // blocks until the node build opens the FIFO
    const status = await new Promise((done) => run.on('close', done));
    assert.equal(out, completed('Hi', fifo));
    assert.equal(status, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the build runs inside a folder of modules', () => {
  const dir = scratch();
  try {
    writeFileSync(join(dir, 'package.json'), '{ "type": "module" }\n');
    const copy = join(dir, 'build-web');
    mkdirSync(copy);
    for (const file of ['stackrun.js', 'package.json']) copyFileSync(join(build, file), join(copy, file));
    writeFileSync(join(dir, 'prog.txt'), '48.');
    const run = spawnSync(process.execPath, [join(copy, 'stackrun.js'), 'prog.txt'],
      { cwd: dir, input: '\n', encoding: 'latin1' });
    assert.equal(run.stderr, '');
    assert.equal(run.stdout, completed('H', 'prog.txt'));
    assert.equal(run.status, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
