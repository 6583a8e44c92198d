// The page in headless Chromium, against the command line: what the page shows is checked
// against what the node build writes and what the native tracer reports for the same program.
// Environment: STACKRUN_SITE (the built site), STACKRUN_NODE_CLI (the node build as a program),
// STACKRUN_TRACE (the native tracer), STACKRUN_CHROMIUM, STACKRUN_SCREENSHOT, STACKRUN_EXAMPLES.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  env, WAIT, DESKTOP, session, openPage, closePage, setProgram, shownOutput, stepsAre, cursorAt,
} from './browser_harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const LOOP = '00010203*lop\'+^lop';

function scratch() {
  return mkdtempSync(join(tmpdir(), 'stackrun-web-'));
}

/// The node build run on |program| with |input|: standard output as a console shows it.
function commandLine(program, input) {
  const dir = scratch();
  writeFileSync(join(dir, 'code.txt'), program);
  const run = spawnSync(env.STACKRUN_NODE_CLI, ['code.txt'], { cwd: dir, input, encoding: 'utf8' });
  return { out: run.stdout.replace(/\r\n/g, '\n'), err: run.stderr, status: run.status };
}

/// The native tracer's lines for |program|: step, position, line and column, and the primary
/// stack bottom to top; with the label definitions and the taken jumps.
function trace(program, input = '\n') {
  const dir = scratch();
  writeFileSync(join(dir, 'code.txt'), program);
  spawnSync(env.STACKRUN_TRACE, ['--trace-file', 'trace.txt', '--depth', '256', '--labels',
    'code.txt'], { cwd: dir, input });
  const lines = readFileSync(join(dir, 'trace.txt'), 'utf8').split('\n');
  const steps = [];
  const labels = new Map();
  const jumps = [];
  for (const line of lines) {
    let match = line.match(/^#(\d+) @(\d+) \((\d+):(\d+)\) \S+ .*  P: (.*)  S: /);
    if (match) {
      steps.push({ step: Number(match[1]), at: Number(match[2]), line: Number(match[3]),
        column: Number(match[4]), primary: match[5] === '-' ? [] : match[5].split(' ') });
      continue;
    }
    match = line.match(/^ {2}(\S{3}) @(\d+) /);
    if (match) labels.set(match[1], Number(match[2]));
    match = line.match(/^#(\d+) @\d+ \(\d+:\d+\) jump to (\S{3}), continues @(\d+)/);
    if (match) jumps.push({ step: Number(match[1]), name: match[2], to: Number(match[3]) });
  }
  return { steps, labels, jumps };
}

async function shownPrimary(page) {
  return page.$$eval('#primary td.hex', (cells) => cells.map((cell) => cell.textContent));
}

async function shownPosition(page) {
  return page.$eval('#position', (position) => position.textContent);
}

test('hello world writes its bytes, framed as the command line frames them', async () => {
  const hello = readFileSync(join(env.STACKRUN_EXAMPLES, 'hello.txt'), 'utf8');
  const expected = commandLine(hello, '\n');
  const page = await openPage();
  await setProgram(page, hello, '\n');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=ended]', WAIT);
  assert.equal(await shownOutput(page), expected.out);
  assert.equal(await page.$eval('#status', (s) => s.textContent),
    `ended with status ${expected.status}`);
  const programBytes = await page.$$eval('#output span.program', (s) => s.map((x) => x.textContent));
  assert.ok(programBytes.join('').length > 0 && expected.out.includes(programBytes.join('')));
  await closePage(page);
});

test('stepping a loop shows the stacks and position the tracer reports', async () => {
  const traced = trace(LOOP);
  const page = await openPage();
  await setProgram(page, LOOP, '\n');
  for (let step = 1; step <= 12; ++step) {
    await page.click('#step');
    await stepsAre(page, step);
    if (step % 4 !== 0) continue;
    const after = traced.steps[step - 1];
    const next = traced.steps[step];
    assert.equal(after.step, step);
    assert.deepEqual(await shownPrimary(page), [...after.primary].reverse());
    assert.equal(await shownPosition(page), `${next.line}:${next.column} (@${next.at})`);
  }
  await closePage(page);
});

test('a breakpoint on a label stops where execution enters it and where a jump lands', async () => {
  const traced = trace(LOOP);
  const label = traced.labels.get('lop');
  const jump = traced.jumps[0];
  assert.equal(jump.to, label + 3);
  const page = await openPage();
  await setProgram(page, LOOP, '\n');
  await page.click('#step');
  await page.waitForSelector('#labels input[data-label=lop]', WAIT);
  await page.click('#labels input[data-label=lop]');
  await page.click('#continue');
  await page.waitForSelector('body[data-breakpoint=yes]', WAIT);
  assert.match(await shownPosition(page), new RegExp(`\\(@${label}\\)$`));
  const first = Number(await page.$eval('body', (body) => body.dataset.steps));
  assert.deepEqual(await shownPrimary(page), [...traced.steps[first - 1].primary].reverse());

  await page.click('#continue');
  await page.waitForFunction((n) => document.body.dataset.breakpoint === 'yes' &&
    Number(document.body.dataset.steps) > n, WAIT, first);
  assert.match(await shownPosition(page), new RegExp(`\\(@${label + 3}\\)$`));
  assert.equal(await page.$eval('body', (body) => body.dataset.steps), String(jump.step));
  await page.screenshot({ path: env.STACKRUN_SCREENSHOT });
  await closePage(page);
});

/// Runs |program| with a breakpoint set by F9 at |at| (a program without comments or line
/// ends, so that offset and position agree) and checks every stop against the tracer: the
/// steps executed, the position and the primary stack; after the last one the run ends.
async function checkPositionBreakpoint(program, at) {
  const traced = trace(program);
  const reached = traced.steps.filter((step) => step.at === at).map((step) => step.step - 1);
  assert.ok(reached.length > 0);
  const page = await openPage();
  await setProgram(page, program, '\n');
  await cursorAt(page, at);
  await page.keyboard.press('F9');
  await page.click('#run');
  for (const steps of reached) {
    await page.waitForFunction((n) => document.body.dataset.breakpoint === 'yes' &&
      document.body.dataset.steps === String(n), WAIT, steps);
    assert.match(await shownPosition(page), new RegExp(`\\(@${at}\\)$`));
    assert.deepEqual(await shownPrimary(page), [...traced.steps[steps - 1].primary].reverse());
    await page.click('#continue');
  }
  await page.waitForSelector('body[data-phase=ended]', WAIT);
  await closePage(page);
}

test('a breakpoint on a position stops before the instruction there, each time', async () => {
  await checkPositionBreakpoint(LOOP, LOOP.indexOf('\''));
});

test('a breakpoint right after a command run stops once the run has ended', async () => {
  const program = '05/\'/+\\248.';
  await checkPositionBreakpoint(program, program.indexOf('48.'));
});

test('Pause stops an endless loop, which then goes on step by step; Reset ends it', async () => {
  const page = await openPage();
  await setProgram(page, '*abc01^abc', '');
  await page.click('#run');
  await page.waitForFunction(() => Number(document.body.dataset.steps) > 1e6, WAIT);
  await page.click('#pause');
  await page.waitForSelector('body[data-running=no][data-phase=running]', WAIT);
  const paused = Number(await page.$eval('body', (body) => body.dataset.steps));
  await page.click('#step');
  await stepsAre(page, paused + 1);

  await page.click('#continue');
  await page.waitForFunction((n) => Number(document.body.dataset.steps) > n + 1e6, WAIT, paused);
  await page.click('#reset');
  await page.waitForSelector('body[data-running=no][data-phase=empty]', WAIT);
  assert.equal(await page.$eval('#steps', (steps) => steps.textContent), '0');
  await page.click('#step');  // a new run, from the start
  await stepsAre(page, 1);
  await closePage(page);
});

test('a `,` without input asks for a line and goes on with it', async () => {
  const echo = readFileSync(join(env.STACKRUN_EXAMPLES, 'echo.txt'), 'utf8');
  const expected = commandLine(echo, 'A\n\n');
  const page = await openPage();
  await setProgram(page, echo, '');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=needInput][data-running=no]', WAIT);
  await page.waitForSelector('#ask:not([hidden])', WAIT);
  const before = await shownOutput(page);
  assert.ok(before.length > 0 && expected.out.startsWith(before));
  await page.type('#ask-line', 'A');
  await page.keyboard.press('Enter');
  await page.waitForSelector('body[data-phase=atPrompt][data-running=no]', WAIT);
  await page.type('#ask-line', '');
  await page.keyboard.press('Enter');
  await page.waitForSelector('body[data-phase=ended]', WAIT);
  assert.equal(await shownOutput(page), expected.out);
  await closePage(page);
});

test('a shared link restores program and input; a cut one says so and leaves the editor', async () => {
  const program = '|<b>shared</b> ünïcödé|\r\n48.,\'\n';
  const input = 'first line\n<i>second</i>\n';
  const page = await openPage();
  await setProgram(page, program, input);
  // The editor keeps line ends as LF, which changes nothing in a program.
  const shared = await page.evaluate(() => window.stackrunPlayground.program());
  assert.equal(shared, program.replace(/\r\n/g, '\n'));
  await page.click('#share');
  const link = await page.evaluate(() => location.href);
  await closePage(page);

  const opened = await openPage(link.slice(session.base.length));
  assert.equal(await opened.evaluate(() => window.stackrunPlayground.program()), shared);
  assert.equal(await opened.$eval('#input', (box) => box.value), input);
  assert.equal(await opened.$$eval('#editor b, #editor i', (tags) => tags.length), 0);
  await closePage(opened);

  for (const broken of [link.slice(session.base.length, -3), `${link.slice(session.base.length)}x`, '#v1.x']) {
    const cut = await openPage(broken);
    const message = await cut.$eval('#message', (box) => ({
      shown: !box.hidden, error: box.classList.contains('error'), text: box.textContent }));
    assert.ok(message.shown && message.error, broken);
    assert.match(message.text, /cannot be opened/);
    await cut.click('.cm-content');
    await cut.keyboard.type('48.');
    assert.ok((await cut.evaluate(() => window.stackrunPlayground.program())).includes('48.'));
    await closePage(cut);
  }
});

test('a program of a megabyte pastes, loads and runs', async () => {
  const program = `${'00$'.repeat(350000)}48.`;
  const expected = commandLine(program, '\n');
  const page = await openPage();
  await setProgram(page, '', '\n');
  await page.click('.cm-content');
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.querySelector('.cm-content').dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, program);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), program);
  await page.click('#run');
  await page.waitForSelector('body[data-phase=ended]', WAIT);
  assert.equal(await shownOutput(page), expected.out);
  await closePage(page);
});

// Measured, not asserted: the speed depends on the machine.
test('speed on the countdown workload and the bytes of the page', async (t) => {
  const dir = scratch();
  spawnSync('python3', [join(here, '../../bench/make_workloads.py'), dir]);
  const countdown = readFileSync(join(dir, 'countdown.txt'), 'latin1');
  const page = await openPage();
  await setProgram(page, countdown, '\n');
  // As a person would: not in the moment the page shows, while the engine still warms up.
  await page.waitForSelector('body[data-engine=warm]', WAIT);
  const started = performance.now();
  await page.click('#run');
  await page.waitForSelector('body[data-phase=ended]', { timeout: 300000 });
  const seconds = (performance.now() - started) / 1000;
  const { steps, rate } = await page.$eval('body', (body) => ({ ...body.dataset }));
  t.diagnostic(`countdown: ${steps} instructions in ${seconds.toFixed(2)} s from the click, ` +
    `${(Number(steps) / seconds / 1e6).toFixed(0)} M/s; in the engine ${(rate / 1e6).toFixed(0)} M/s`);
  let bytes = 0;
  for (const file of readdirSync(env.STACKRUN_SITE)) bytes += statSync(join(env.STACKRUN_SITE, file)).size;
  t.diagnostic(`the site: ${bytes} bytes, all of it loaded by the page`);
  await closePage(page);
});
