'use strict';
// What a run under the adapter writes and reads: the output events of every gallery program,
// put together, are the bytes stackrun writes for the same input; reads take the lines of the
// launch's input first and then wait for lines typed in the debug console. A run is paused,
// terminated, and the adapter ends when the client disconnects.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { withSession, skip, examples, example, fixture, locate, nativeOutput } = require('./session');

// Each gallery program with the input the playground gives it, which ends with the line for
// the closing prompt: the adapter answers that prompt itself.
const gallery = JSON.parse(fs.readFileSync(path.join(examples, 'index.json'), 'utf8')).map((entry) => ({
  program: path.join(examples, entry.file),
  input: entry.input.replace(/\n$/, ''),
}));

/** Launches |program| with |input|, runs it to its end and gives the exit code. */
async function runToEnd(session, program, input) {
  await session.launch(input ? { program, input } : { program });
  const ended = session.ended();
  await session.run();
  return ended;
}

test('the output of each gallery program is what stackrun writes', { skip }, async (t) => {
  for (const { program, input } of gallery) {
    await t.test(path.basename(program), () =>
      withSession(async (session) => {
        assert.equal(await runToEnd(session, program, input), 0);
        assert.equal(session.output.stdout, nativeOutput(program, input));
        assert.equal(session.output.stderr || '', '');
      }),
    );
  }
});

test('run without debugging (noDebug): no stop on entry nor at a breakpoint, the same output', { skip }, () =>
  withSession(async (session) => {
    const program = example('nested.txt');
    const say = locate(program, '+00!^sy1');
    await session.launch({ program, noDebug: true, stopOnEntry: true }, { [program]: [say] });
    const ended = session.ended();
    await session.run();
    assert.equal(await ended, 0);
    assert.equal(session.pending('stopped'), 0);
    assert.equal(session.output.stdout, nativeOutput(program));
  }));

test('a read with no input left waits for a line typed in the debug console', { skip }, () =>
  withSession(async (session) => {
    const program = example('echo.txt');
    await session.launch({ program });
    const ended = session.ended();
    await session.run();
    await session.outputIncludes('Code: ');
    assert.equal(session.pending('exited'), 0, 'the run waits');
    assert.equal(session.pending('stopped'), 0, 'and has not stopped');
    const { success } = await session.dc.evaluateRequest({ expression: 'A', context: 'repl' });
    assert.ok(success);
    assert.equal(await ended, 0);
    assert.equal(session.output.stdout, nativeOutput(program, 'A\n'));
  }));

test('reads take the launch input first, then the console; a breakpoint in a called subroutine on the way', { skip }, () =>
  withSession(async (session) => {
    // The calculator calls val from a run for each digit it reads.
    const program = example('calc.txt');
    const val = locate(program, '+80?^z17');
    const { breakpoints } = await session.launch({ program, input: '7\n+\n' }, { [program]: [val] });
    assert.ok(breakpoints[program][0].verified);
    let stopped = session.next('stopped');
    await session.run();
    assert.equal((await stopped).body.reason, 'breakpoint');
    const frames = await session.frames();
    assert.deepEqual(frames.map((f) => f.name), ['call val', 'program']);
    assert.equal(frames[0].line, val.line);

    // On: 7 and + come from the input; the run then waits for the second digit.
    await session.dc.setBreakpointsRequest({ source: { path: program }, breakpoints: [] });
    await session.dc.continueRequest({ threadId: 1 });
    await session.outputIncludes('7+');
    await session.dc.evaluateRequest({ expression: '8', context: 'repl' });
    await session.outputIncludes('7+8=15\n');
    assert.equal(session.pending('exited'), 0, 'waiting for the next sum');
    const ended = session.ended();
    await session.dc.evaluateRequest({ expression: '', context: 'repl' });
    assert.equal(await ended, 0);
    assert.equal(session.output.stdout, nativeOutput(program, '7\n+\n8\n\n'));
  }));

test('pause stops a run that never ends; terminate ends the session and the adapter', { skip }, () =>
  withSession(async (session) => {
    const program = fixture('loop.srun');
    await session.launch({ program });
    await session.run();
    const stop = await session.stopAfter('pause');
    assert.equal(stop.reason, 'pause');
    const frames = await session.frames();
    assert.deepEqual(frames.map((f) => [f.name, f.source.path, f.line]), [['program', program, locate(program, '*lop').line]]);

    await session.dc.continueRequest({ threadId: 1 });
    const terminated = session.next('terminated');
    await session.dc.terminateRequest();
    await terminated;
    const { code } = await session.exit;
    assert.equal(code, 0);
  }));

test('disconnect ends the adapter while the run waits for input', { skip }, () =>
  withSession(async (session) => {
    await session.launch({ program: example('echo.txt') });
    await session.run();
    await session.outputIncludes('Code: ');
    await session.dc.disconnectRequest();
    const { code } = await session.exit;
    assert.equal(code, 0);
  }));

test('going back past a history that dropped its oldest steps says where it starts', { skip }, () =>
  withSession(async (session) => {
    // A few kilobytes of history: a loop that runs for a moment outgrows it.
    await session.launch({ program: fixture('loop.srun'), historyMemory: 4096 });
    await session.run();
    await session.outputIncludes('Executing');
    await new Promise((resolve) => setTimeout(resolve, 300));  // any length of run will do
    await session.stopAfter('pause');
    const stop = await session.stopAfter('reverseContinue');
    assert.equal(stop.reason, 'step');
    const said = (session.output.console || '').match(/history starts at step (\d+)/);
    assert.ok(said && Number(said[1]) > 0, `the console says where the history starts: ${session.output.console}`);
    const { scopes } = (await session.dc.scopesRequest({ frameId: 0 })).body;
    const run = scopes.find((scope) => scope.name === 'Run');
    const { variables } = (await session.dc.variablesRequest({ variablesReference: run.variablesReference })).body;
    assert.equal(variables.find((v) => v.name === 'step').value, said[1]);
  }));
