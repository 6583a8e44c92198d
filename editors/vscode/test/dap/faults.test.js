'use strict';
// Bad input never ends the adapter: unknown commands, missing and wrong arguments, a program
// that cannot be loaded and messages that are no requests each get an error response or are
// dropped, and the adapter answers the next request.
const test = require('node:test');
const assert = require('node:assert/strict');
const { withSession, skip, example, fixture } = require('./session');

/** The adapter still answers: one thread, id 1. */
async function assertAnswers(session, after) {
  const { body } = await session.dc.threadsRequest();
  assert.deepEqual(body.threads.map((t) => t.id), [1], `threads after ${after}`);
}

function assertError(response, command, what) {
  assert.equal(response.type, 'response', what);
  assert.equal(response.command, command, what);
  assert.equal(response.success, false, what);
  assert.equal(typeof response.message, 'string', what);
  assert.notEqual(response.message, '', what);
}

test('unknown commands and bad arguments get error responses, and the adapter goes on', { skip }, () =>
  withSession(async (session) => {
    const program = example('hello.txt');
    await session.launch({ program, stopOnEntry: true });
    const stopped = session.next('stopped');
    await session.run();
    await stopped;
    const cases = [
      // [command, arguments]
      ['frobnicate', { anything: 1 }],
      ['setBreakpoints', {}],
      ['setBreakpoints', { source: { path: program }, breakpoints: 'all' }],
      ['breakpointLocations', {}],
      ['scopes', {}],
      ['scopes', { frameId: 987654 }],
      ['variables', {}],
      ['variables', { variablesReference: 987654 }],
      ['evaluate', {}],
      ['evaluate', { expression: 17, context: 'repl' }],
    ];
    for (const [command, args] of cases) {
      const what = `${command} ${JSON.stringify(args)}`;
      assertError(await session.request(command, args), command, what);
      await assertAnswers(session, what);
    }
    // Still the same stopped run: on to its end.
    const ended = session.ended();
    await session.dc.continueRequest({ threadId: 1 });
    assert.equal(await ended, 0);
  }));

test('a program that cannot be loaded: an error response that says so', { skip }, () =>
  withSession(async (session) => {
    const missing = fixture('no-such-program.srun');
    await session.dc.initializeRequest();
    const response = await session.request('launch', { program: missing });
    assertError(response, 'launch', 'launch of a missing file');
    assert.ok(response.message.startsWith('Could not load '), response.message);
    assert.ok(response.message.includes(missing), response.message);
    assertError(await session.request('launch', {}), 'launch', 'launch without a program');
    assert.deepEqual((await session.dc.threadsRequest()).success, true);
  }));

test('messages that are no requests are dropped, and the adapter goes on', { skip }, () =>
  withSession(async (session) => {
    await session.launch({ program: example('hello.txt'), stopOnEntry: true });
    const frame = (text) => `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
    const messages = [
      '{"seq": 9001, "type": "request", "command": ',
      '[1, 2, 3]',
      '"request"',
      '{"seq": 9002, "type": "request"}',
      '{"seq": 9003, "type": "request", "command": 42}',
      '{"seq": 9004, "type": "request", "command": "threads", "arguments": 5}',
      '{"seq": 9005, "type": "event", "event": "stopped"}',
    ];
    const stdin = session.dc._adapterProcess.stdin;
    for (const message of messages) {
      stdin.write(frame(message));
      await assertAnswers(session, message);
    }
    // A header without a length, then a whole request after it.
    stdin.write('Content-Type: nothing\r\n\r\n');
    await assertAnswers(session, 'a header without Content-Length');
  }));
