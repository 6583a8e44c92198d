'use strict';
// Subroutines called from command runs, in examples/nested.txt: the program calls two, two
// calls lin, lin calls say, each with a run of the four commands ^xyz. Stops inside them: the
// frames the runs make, the stacks, the command area and the labels, stepping into, over, out of
// and back over runs, and going back to the previous breakpoint.
const test = require('node:test');
const assert = require('node:assert/strict');
const { withSession, skip, example, locate, pushedBytes, nativeOutput } = require('./session');

const program = example('nested.txt');
// say's first instruction, inside its loop: +00!^sy1 . 01^say
const say = locate(program, '+00!^sy1');
// The call sites: the program calls two, two calls lin, lin calls say and then eol.
const callTwo = locate(program, '01/o/w/t/^\\4');
const callLin = locate(program, '01/n/i/l/^\\4', locate(program, '*two').line);
const callSay = locate(program, '01/y/a/s/^\\4', locate(program, '*lin').line);
const callEol = locate(program, '01/l/o/e/^\\4', callSay.line);
// Where the \ of a call of that shape stands: after 01/x/y/z/^, ten characters in.
const runAt = (call) => ({ line: call.line, column: call.column + 10 });
// The two strings the program pushes, each on a zero: the second, then the first on top.
const second = pushedBytes(program, locate(program, '00 2e 6c 6f 65').line);
const first = pushedBytes(program, locate(program, '00 3b 65 63 69').line);
const firstLine = String.fromCharCode(...first.slice(1).reverse());

async function instructionStarts(session, line) {
  const { body } = await session.dc.customRequest('breakpointLocations', { source: { path: program }, line });
  return body.breakpoints.filter((b) => b.line === line).map((b) => b.column);
}

/** The first instruction on |at|'s line after its column. */
async function after(session, at) {
  const starts = await instructionStarts(session, at.line);
  const next = starts.filter((c) => c > at.column).sort((a, b) => a - b)[0];
  assert.ok(next, `an instruction after ${at.line}:${at.column}`);
  return { line: at.line, column: next };
}

function assertAt(frame, where, what) {
  assert.deepEqual({ line: frame.line, column: frame.column }, { line: where.line, column: where.column }, what);
}

test('a breakpoint in a subroutine called from a run: its frames, stacks, command area and labels', { skip }, () =>
  withSession(async (session) => {
    const { breakpoints } = await session.launch({ program }, { [program]: [say] });
    assert.deepEqual(
      breakpoints[program].map((b) => [b.verified, b.line, b.column]),
      [[true, say.line, say.column]],
    );
    const stopped = session.next('stopped');
    await session.run();
    const { body } = await stopped;
    assert.equal(body.reason, 'breakpoint');
    assert.equal(body.threadId, 1);
    assert.deepEqual((await session.dc.threadsRequest()).body.threads.map((t) => t.id), [1]);

    // Innermost first: a frame per run under way, each where its code stands now: say at the
    // breakpoint, each caller at the run that made the call.
    const frames = await session.frames();
    assert.deepEqual(frames.map((f) => f.name), ['call say', 'call lin', 'call two', 'program']);
    assertAt(frames[0], say, 'say, at the breakpoint');
    assert.deepEqual(
      frames.slice(1).map((f) => f.line),
      [callSay.line, callLin.line, callTwo.line],
      'the callers, at their calls',
    );
    for (const frame of frames) {
      assert.equal(frame.source.path, program);
      assert.ok(Number.isInteger(frame.column) && frame.column >= 1, `${frame.name}: column ${frame.column}`);
    }
    assert.equal(new Set(frames.map((f) => f.id)).size, frames.length, 'each frame its own id');

    // Every frame shows the one machine: the same scopes, these four first.
    for (const frame of [frames[0], frames[3]]) {
      assert.deepEqual(
        [...(await session.scopes(frame.id)).keys()].slice(0, 4),
        ['Primary stack', 'Secondary stack', 'Command area', 'Labels'],
      );
    }
    const scopes = await session.scopes(frames[0].id);
    // The two strings and nothing else: the calls' conditions went to their jumps. Top first.
    const primary = scopes.get('Primary stack');
    const stack = [...second, ...first].reverse();
    assert.equal(primary.indexedVariables, stack.length);
    assert.deepEqual(await session.bytes(primary), stack);
    assert.deepEqual(await session.bytes(primary, { start: 2, count: 3 }), stack.slice(2, 5), 'a page');
    // Each call's four commands left the secondary stack for the command area, where the
    // innermost call's ^say stands over its callers'.
    assert.deepEqual(await session.bytes(scopes.get('Secondary stack')), []);
    const area = await session.bytes(scopes.get('Command area'));
    assert.equal(area.length, 18, '15 bytes of commands and 3 of look-ahead');
    assert.deepEqual(area.slice(0, 4), [...Buffer.from('^say')]);
    const labels = (await session.variables(scopes.get('Labels').variablesReference)).map((v) => v.name);
    for (const name of ['two', 'lin', 'eol', 'say', 'sy1', 'ret']) assert.ok(labels.includes(name), `${name} in ${labels}`);
  }));

test('stepping in, out of, over and back over runs', { skip }, () =>
  withSession(async (session) => {
    const eolRun = runAt(callEol);
    await session.launch({ program }, { [program]: [say, eolRun] });
    const stopped = session.next('stopped');
    await session.run();
    await stopped;
    const native = nativeOutput(program);

    // Instruction by instruction round say's loop, without its breakpoint: each stepIn stops at
    // the next place breakpointLocations gives (the blanks between instructions are none), and
    // the jump at the end goes back to the top of the loop. stepBack by one instruction goes
    // back to that jump.
    await session.dc.setBreakpointsRequest({ source: { path: program }, breakpoints: [eolRun] });
    const starts = (await instructionStarts(session, say.line)).filter((c) => c > say.column).sort((a, b) => a - b);
    for (const column of [...starts, say.column]) {
      const stop = await session.stopAfter('stepIn');
      assert.equal(stop.reason, 'step');
      assertAt(await session.top(), { line: say.line, column }, 'stepIn');
      assert.equal((await session.frames()).length, 4, 'in say');
    }
    let stop = await session.stopAfter('stepBack', { granularity: 'instruction' });
    assert.equal(stop.reason, 'step');
    assertAt(await session.top(), { line: say.line, column: starts[starts.length - 1] }, 'stepBack to the jump');

    // Out of say: its run ends where lin called it, the first string written.
    stop = await session.stopAfter('stepOut');
    assert.equal(stop.reason, 'step');
    let frames = await session.frames();
    assert.deepEqual(frames.map((f) => f.name), ['call lin', 'call two', 'program']);
    const afterSay = runAt(callSay);
    assertAt(frames[0], await after(session, { line: afterSay.line, column: afterSay.column + 1 }), 'after \\4');
    // What the run wrote before it stopped has reached the client before the stop.
    const written = session.output.stdout;
    assert.ok(written.endsWith(firstLine), JSON.stringify(written));
    assert.ok(native.startsWith(written));

    // On to the call of eol, and over it: eol's whole run, which writes the line feed.
    stop = await session.stopAfter('continue');
    assert.equal(stop.reason, 'breakpoint');
    assertAt(await session.top(), eolRun, 'at the call of eol');
    const callers = (await session.frames()).map((f) => f.name);
    assert.deepEqual(callers, ['call lin', 'call two', 'program']);
    stop = await session.stopAfter('next');
    assert.equal(stop.reason, 'step');
    frames = await session.frames();
    assert.deepEqual(frames.map((f) => f.name), callers, 'next stays in the frame it started in');
    assertAt(frames[0], await after(session, { line: eolRun.line, column: eolRun.column + 1 }), 'next: after \\4');
    assert.equal(session.output.stdout, `${written}\n`);

    // And back over it, to the call.
    stop = await session.stopAfter('stepBack');
    assert.equal(stop.reason, 'step');
    frames = await session.frames();
    assert.deepEqual(frames.map((f) => f.name), callers);
    assertAt(frames[0], eolRun, 'stepBack: over the run, to its \\');

    // Forward again from there, to the end: the output is the native run's.
    const ended = session.ended();
    await session.dc.setBreakpointsRequest({ source: { path: program }, breakpoints: [] });
    await session.dc.continueRequest({ threadId: 1 });
    assert.equal(await ended, 0);
    assert.equal(session.output.stdout, native);
  }));

test('reverseContinue: back to the previous breakpoint stop, then to the start of the history', { skip }, () =>
  withSession(async (session) => {
    await session.launch({ program }, { [program]: [say] });
    const stopped = session.next('stopped');
    await session.run();
    await stopped;
    const primaryOf = async () => session.bytes((await session.scopes((await session.top()).id)).get('Primary stack'));
    const atFirst = await primaryOf();

    // say goes round its loop once per character: the next stop has written the first one.
    let stop = await session.stopAfter('continue');
    assert.equal(stop.reason, 'breakpoint');
    assertAt(await session.top(), say, 'say again');
    assert.deepEqual(await primaryOf(), atFirst.slice(1), 'one character written');

    await session.stopAfter('reverseContinue');
    let frames = await session.frames();
    assert.deepEqual(frames.map((f) => f.name), ['call say', 'call lin', 'call two', 'program']);
    assertAt(frames[0], say, 'back at the first stop');
    assert.deepEqual(await primaryOf(), atFirst, 'with its stacks');

    // No breakpoint stop before the first: back to where the run began.
    await session.stopAfter('reverseContinue');
    frames = await session.frames();
    assert.deepEqual(frames.map((f) => f.name), ['program']);
    assertAt(frames[0], locate(program, '00 2e 6c 6f 65'), 'the first instruction');
    assert.deepEqual(await primaryOf(), []);

    // Forward from the start stops at the first breakpoint again.
    stop = await session.stopAfter('continue');
    assert.equal(stop.reason, 'breakpoint');
    assert.deepEqual(await primaryOf(), atFirst);
  }));
