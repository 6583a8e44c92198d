'use strict';
// What the debug adapter's tests share: where stackrun-dap and stackrun are (STACKRUN_DAP and
// STACKRUN, else beside each other or on PATH), a session with the adapter that keeps every
// event it sends so none is missed between two requests, the native interpreter's output for
// the same program and input, and where the instructions of a program's lines start.
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');
const { findOnPath } = require('../../src/server');

function isExecutableFile(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

const adapter = process.env.STACKRUN_DAP || findOnPath('stackrun-dap', process.env.PATH);
const interpreter =
  process.env.STACKRUN ||
  (adapter && fs.existsSync(path.join(path.dirname(adapter), 'stackrun'))
    ? path.join(path.dirname(adapter), 'stackrun')
    : findOnPath('stackrun', process.env.PATH));
/** The reason given to node:test to skip a test that needs the adapter, or false. */
const skip = !adapter ? 'no stackrun-dap: set STACKRUN_DAP' : !interpreter && 'no stackrun: set STACKRUN';

const examples = path.join(__dirname, '../../../../examples');
const example = (name) => path.join(examples, name);
const fixture = (name) => path.join(__dirname, '../fixtures', name);

// Waiting has no deadline that decides a test: this only ends a session that hangs for good.
const HANG_MS = 120000;
const THREAD = 1;

/**
 * One adapter process and its events. Each event type is queued as it arrives, so a test takes
 * them in order with next() whatever came before it asked; output is also kept as one string
 * per category.
 */
class Session {
  constructor() {
    // DebugClient starts |runtime| with |executable| as its one argument: env runs the adapter
    // itself, with no argument of its own.
    this.dc = new DebugClient('env', adapter, 'stackrun');
    this.dc.defaultTimeout = HANG_MS;
    this.queues = new Map();
    this.waiters = new Map();
    this.output = { stdout: '', stderr: '' };
    this.outputListeners = [];
  }

  async start() {
    assert.ok(isExecutableFile(adapter), `${adapter} is no executable file: build stackrun-dap`);
    await this.dc.start();
    const child = this.dc._adapterProcess;
    // 'close' comes once the adapter's output has all been read: every answer it gave is in.
    this.exit = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    this.exit.then(() => {
      this.closed = true;
    });
    // A write after the adapter has gone fails; the test then sees the missing answer.
    child.stdin.on('error', () => {});
    // A request or an event the adapter can no longer give fails the test at once.
    const gone = (what) =>
      this.exit.then(({ code, signal }) => {
        throw new Error(`the adapter ended (${signal || code}) without ${what}`);
      });
    const send = this.dc.send.bind(this.dc);
    this.dc.send = (command, args) =>
      command === 'disconnect' ? send(command, args) : Promise.race([send(command, args), gone(`answering ${command}`)]);
    this.gone = gone;
    for (const type of ['initialized', 'stopped', 'continued', 'exited', 'terminated', 'output']) {
      this.dc.on(type, (event) => this.arrived(type, event));
    }
  }

  arrived(type, event) {
    if (type === 'output') {
      const category = event.body.category || 'console';
      this.output[category] = (this.output[category] || '') + event.body.output;
      for (const listener of this.outputListeners) listener();
    }
    const waiting = this.waiters.get(type);
    if (waiting && waiting.length > 0) waiting.shift()(event);
    else this.queue(type).push(event);
  }

  queue(type) {
    if (!this.queues.has(type)) this.queues.set(type, []);
    return this.queues.get(type);
  }

  /** The first event of |type| not taken yet, when it has come. */
  next(type) {
    const queued = this.queue(type);
    if (queued.length > 0) return Promise.resolve(queued.shift());
    const event = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no '${type}' event`)), HANG_MS);
      if (!this.waiters.has(type)) this.waiters.set(type, []);
      this.waiters.get(type).push((event) => {
        clearTimeout(timer);
        resolve(event);
      });
    });
    return Promise.race([event, this.gone(`a '${type}' event`)]);
  }

  /** Events of |type| that came and were not taken. */
  pending(type) {
    return this.queue(type).length;
  }

  /** Resolves once the output of |category| includes |text|. */
  outputIncludes(text, category = 'stdout') {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no output ${JSON.stringify(text)}`)), HANG_MS);
      const check = () => {
        if (!(this.output[category] || '').includes(text)) return false;
        clearTimeout(timer);
        this.outputListeners = this.outputListeners.filter((l) => l !== check);
        resolve();
        return true;
      };
      if (!check()) this.outputListeners.push(check);
    });
  }

  /**
   * A request and its whole response, whether it succeeded or not (DebugClient's own requests
   * keep only the message of a failure).
   */
  request(command, args) {
    const answer = new Promise((resolve) => this.dc.doSend(command, args, resolve));
    return Promise.race([answer, this.gone(`answering ${command}`)]);
  }

  /** initialize, the initialized event, launch; then the breakpoints of |breakpoints|. */
  async launch(args, breakpoints = {}) {
    const initialized = this.next('initialized');
    const capabilities = (await this.dc.initializeRequest()).body;
    await initialized;
    await this.dc.launchRequest(args);
    const set = {};
    for (const [file, lines] of Object.entries(breakpoints)) {
      set[file] = (await this.dc.setBreakpointsRequest({ source: { path: file }, breakpoints: lines })).body.breakpoints;
    }
    return { capabilities, breakpoints: set };
  }

  /** configurationDone: the run starts (or stops on entry). */
  async run() {
    await this.dc.configurationDoneRequest();
  }

  /** Sends a request that resumes the run and waits for the stop it leads to. */
  async stopAfter(command, args = {}) {
    const stopped = this.next('stopped');
    await this.dc.send(command, { threadId: THREAD, ...args });
    return (await stopped).body;
  }

  async frames() {
    return (await this.dc.stackTraceRequest({ threadId: THREAD })).body.stackFrames;
  }

  async top() {
    return (await this.frames())[0];
  }

  /** The scopes of |frameId| by name. */
  async scopes(frameId) {
    const { scopes } = (await this.dc.scopesRequest({ frameId })).body;
    return new Map(scopes.map((s) => [s.name, s]));
  }

  async variables(reference, paging = {}) {
    return (await this.dc.variablesRequest({ variablesReference: reference, ...paging })).body.variables;
  }

  /** The bytes of a scope's variables, in the order given (a stack's top first). */
  async bytes(scope, paging) {
    return (await this.variables(scope.variablesReference, paging)).map(byteOf);
  }

  /** Waits for the end of the run: exited, then terminated. */
  async ended() {
    const exited = await this.next('exited');
    await this.next('terminated');
    return exited.body.exitCode;
  }

  /** Ends the session: disconnect, then the process is killed if it is still there. */
  async stop() {
    if (this.closed) return;
    await Promise.race([this.dc.stop(), this.exit]);
    if (!this.closed && this.dc._adapterProcess) this.dc._adapterProcess.kill();
  }
}

/** The byte a variable shows: its value starts with the byte in hex and then in decimal. */
function byteOf(variable) {
  const match = /^0x([0-9a-f]{2})\s+(\d+)/i.exec(variable.value);
  assert.ok(match, `a byte in ${JSON.stringify(variable)}`);
  assert.equal(parseInt(match[1], 16), Number(match[2]), `hex and decimal agree: ${variable.value}`);
  return Number(match[2]);
}

/** A new session, started; stopped after |body| however it ends. */
async function withSession(body) {
  const session = new Session();
  await session.start();
  try {
    return await body(session);
  } finally {
    await session.stop();
  }
}

/**
 * What stackrun writes to standard output running |program| on |input|: the adapter answers the
 * closing prompt itself, so the interpreter gets one line more for it.
 */
function nativeOutput(program, input = '') {
  return execFileSync(interpreter, [program], { input: `${input}\n`, maxBuffer: 1 << 26 }).toString('utf8');
}

/**
 * The text of each line of |file| with comments blanked out (a comment runs from | to the next |,
 * across lines), so that what is left on a line is its code.
 */
function codeLines(file) {
  let inComment = false;
  return fs
    .readFileSync(file, 'latin1')
    .split(/\r\n|\r|\n/)
    .map((line) =>
      [...line]
        .map((c) => {
          if (c === '|') {
            inComment = !inComment;
            return ' ';
          }
          return inComment ? ' ' : c;
        })
        .join(''),
    );
}

/** The 1-based line and column of the first character of |text| in |file|'s code. */
function locate(file, text, from = 1) {
  const lines = codeLines(file);
  for (let i = from - 1; i < lines.length; i++) {
    const at = lines[i].indexOf(text);
    if (at >= 0) return { line: i + 1, column: at + 1 };
  }
  throw new Error(`${text} not in ${file}`);
}

/** The bytes a line of hex constants pushes, in the order it pushes them. */
function pushedBytes(file, line) {
  const code = codeLines(file)[line - 1].trim();
  assert.match(code, /^([0-9a-f]{2}\s*)+$/i, `line ${line} holds only constants`);
  return code.split(/\s+/).map((h) => parseInt(h, 16));
}

module.exports = {
  Session,
  withSession,
  skip,
  adapter,
  interpreter,
  example,
  examples,
  fixture,
  THREAD,
  byteOf,
  nativeOutput,
  codeLines,
  locate,
  pushedBytes,
};
