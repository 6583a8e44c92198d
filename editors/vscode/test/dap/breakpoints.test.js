'use strict';
// The start of a session (capabilities, the initialized event, a stop on entry) and where
// breakpoints go: a line's first instruction, or the one a column names; none on a line
// without instructions.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { withSession, skip, example, locate, codeLines } = require('./session');

const hello = example('hello.txt');
const menu = example('menu.txt');
const nested = example('nested.txt');

/** The 1-based number of the first line of |file| that |predicate|(text, code) accepts. */
function lineWhere(file, predicate) {
  const code = codeLines(file);
  const index = fs
    .readFileSync(file, 'latin1')
    .split(/\r\n|\r|\n/)
    .findIndex((text, i) => predicate(text, code[i]));
  assert.ok(index >= 0, `such a line in ${file}`);
  return index + 1;
}

test('initialize: the capabilities, then initialized; stopOnEntry stops at the first instruction', { skip }, () =>
  withSession(async (session) => {
    const { capabilities } = await session.launch({ program: hello, stopOnEntry: true });
    for (const name of [
      'supportsConfigurationDoneRequest',
      'supportsStepBack',
      'supportsTerminateRequest',
      'supportsBreakpointLocationsRequest',
      'supportsSteppingGranularity',
    ]) {
      assert.equal(capabilities[name], true, name);
    }
    const stopped = session.next('stopped');
    await session.run();
    assert.equal((await stopped).body.reason, 'entry');
    const frames = await session.frames();
    assert.deepEqual(frames.map((f) => f.name), ['program']);
    // The first character of code, after the opening comment.
    const entry = locate(hello, '48.65');
    assert.deepEqual([frames[0].source.path, frames[0].line, frames[0].column], [hello, entry.line, entry.column]);
    assert.equal(session.output.stdout, `Executing ${hello}\r\n\r\n`, 'nothing of the program yet');

    const ended = session.ended();
    await session.dc.continueRequest({ threadId: 1 });
    assert.equal(await ended, 0);
  }));

test('setBreakpoints: on the first instruction of a line or at a column; none where no instruction is', { skip }, () =>
  withSession(async (session) => {
    await session.launch({ program: menu });
    const indented = locate(menu, '43.68.6f.69.63.65.3a.20. ,');
    const afterLabel = locate(menu, '+31!^one');
    const comment = lineWhere(menu, (text, code) => text.trim() !== '' && code.trim() === '');
    const empty = lineWhere(menu, (text) => text.trim() === '');
    const pastEnd = codeLines(menu).length + 3;
    const cases = [
      // [what, requested, expected: [verified, line, column] (line and column when verified)]
      ['a line of instructions after spaces', { line: indented.line }, [true, indented.line, indented.column]],
      ['a column at an instruction', afterLabel, [true, afterLabel.line, afterLabel.column]],
      ['a comment', { line: comment }, [false]],
      ['an empty line', { line: empty }, [false]],
      ['past the end', { line: pastEnd }, [false]],
    ];
    const { body } = await session.dc.setBreakpointsRequest({
      source: { path: menu },
      breakpoints: cases.map(([, requested]) => requested),
    });
    assert.equal(body.breakpoints.length, cases.length);
    cases.forEach(([what, , expected], i) => {
      const b = body.breakpoints[i];
      assert.deepEqual(b.verified ? [true, b.line, b.column] : [false], expected, what);
    });

    // A line's breakpoint is where its first instruction starts.
    const { body: locations } = await session.dc.customRequest('breakpointLocations', {
      source: { path: menu },
      line: indented.line,
    });
    const columns = locations.breakpoints.filter((b) => b.line === indented.line).map((b) => b.column);
    assert.equal(Math.min(...columns), indented.column);

    // Set again, a file's breakpoints are replaced: none left, none reported.
    const { body: cleared } = await session.dc.setBreakpointsRequest({ source: { path: menu }, breakpoints: [] });
    assert.deepEqual(cleared.breakpoints, []);
  }));

test('breakpointLocations: where each instruction of a line starts, no operand, no space', { skip }, () =>
  withSession(async (session) => {
    await session.launch({ program: nested });
    // +00!^sy1 . 01^say: +, 00, !, ^sy1, ., 01 and ^say.
    const at = locate(nested, '+00!^sy1 . 01^say');
    const { body } = await session.dc.customRequest('breakpointLocations', { source: { path: nested }, line: at.line });
    const columns = new Set(body.breakpoints.filter((b) => b.line === at.line).map((b) => b.column));
    for (const offset of [0, 1, 3, 4, 9, 11, 13]) {
      assert.ok(columns.has(at.column + offset), `an instruction at ${at.column + offset}: ${[...columns]}`);
    }
    for (const offset of [2, 5, 6, 7, 8, 10, 12, 14, 15, 16, 17]) {
      assert.ok(!columns.has(at.column + offset), `no instruction at ${at.column + offset}: ${[...columns]}`);
    }
  }));
