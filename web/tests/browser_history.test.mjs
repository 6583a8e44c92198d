// The run's history in the page, in headless Chromium: every state it goes back to, by a
// control, a key or the timeline, is what the page showed when it stepped there forward; the
// motions over command runs and to the cursor stop where stepping shows them to.
// Environment: STACKRUN_SITE (the built site), STACKRUN_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  WAIT, DESKTOP, openPage, closePage, setProgram, shownOutput, stepsAre, cursorAt, dataset,
  accessibilityViolations, hexViewBytes,
} from './browser_harness.mjs';

// Output, an error line written by a command run, and two calls of *sub from command runs,
// then a fall into it: on one line without comments, so that offsets are program positions.
const CALLS = '41. /1/:\\2 01/b/u/s/^\\4 42. 01/b/u/s/^\\4 *sub 2a. 00 01^ret *ret';
// A loop that writes a star each time round, without end.
const STARS = '*lop 2a. 01^lop';

/// What the page shows of the machine and the output.
function snapshot(page) {
  return page.evaluate(() => {
    const texts = (selector) => [...document.querySelectorAll(selector)].map((n) => n.textContent);
    return {
      steps: document.body.dataset.steps,
      position: document.getElementById('position').textContent,
      primary: texts('#primary td.hex').join(' '),
      secondary: texts('#secondary td.hex').join(' '),
      tail: texts('#tail li').join(' '),
      runs: document.getElementById('run-depth').textContent,
      output: texts('#output span.program, #output span.interpreter').join(''),
      errorLines: texts('#output span.run-error').length,
    };
  });
}

/// Steps |program| forward from its start, |count| steps or to its end: what the page showed
/// after each step, entry k after k steps.
async function stepForward(page, program, count) {
  await setProgram(page, program, '\n');
  await page.click('#reset');
  await page.waitForSelector('body[data-phase=empty]', WAIT);
  const shown = [];
  for (let step = 1; step <= count; ++step) {
    await page.click('#step');
    await stepsAre(page, step);
    shown[step] = await snapshot(page);
    if ((await dataset(page)).phase !== 'running') break;
  }
  return shown;
}

/// The first step after |from| whose snapshot |holds|.
function firstAfter(shown, from, holds) {
  const step = shown.findIndex((s, k) => k > from && s && holds(s));
  assert.ok(step > 0, `no step after ${from} holds`);
  return step;
}

async function waitSteps(page, steps) {
  await page.waitForFunction((n) => document.body.dataset.steps === String(n) &&
    document.body.dataset.running === 'no', WAIT, steps);
}

async function pressShifted(page, key) {
  await page.keyboard.down('Shift');
  await page.keyboard.press(key);
  await page.keyboard.up('Shift');
}

async function setTimeline(page, step) {
  await page.$eval('#timeline', (slider, value) => {
    slider.value = String(value);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }, step);
  await waitSteps(page, step);
}

test('Step back after steps shows exactly what stepping forward showed, output included', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  const forward = await stepForward(page, CALLS, 80);
  const last = forward.length - 1;
  assert.ok(forward[last].errorLines === 1 && forward[last].output.includes('A'));
  for (let step = last - 1; step >= 1; --step) {
    // Every other step back by its key.
    if (step % 2) await page.click('#step-back');
    else await pressShifted(page, 'F10');
    await waitSteps(page, step);
    assert.deepEqual(await snapshot(page), forward[step], `step ${step}`);
  }
  assert.deepEqual(await accessibilityViolations(page), []);
  await closePage(page);
});

test('the timeline goes to any step as a run stepped there shows it, and its keys move by one', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  const forward = await stepForward(page, CALLS, 80);
  const last = forward.length - 1;
  assert.equal(await page.$eval('#timeline', (t) => [t.min, t.max, t.disabled].join()),
    `0,${last},false`);
  for (const step of [3, last - 2, 1, Math.floor(last / 2), last]) {
    await setTimeline(page, step);
    assert.deepEqual(await snapshot(page), forward[step], `step ${step}`);
  }
  await page.focus('#timeline');
  await page.keyboard.press('ArrowLeft');
  await waitSteps(page, last - 1);
  assert.deepEqual(await snapshot(page), forward[last - 1]);
  // Forward again from there: the same as the first time.
  await page.click('#step');
  await waitSteps(page, last);
  assert.deepEqual(await snapshot(page), forward[last]);
  await closePage(page);
});

test('Step over and Step out of a command run land where the run ends; Back over returns', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  const forward = await stepForward(page, CALLS, 80);
  const call = CALLS.indexOf('\\4');
  const atCall = firstAfter(forward, 0, (s) => s.position.endsWith(`(@${call})`));
  const ended = firstAfter(forward, atCall, (s) => s.runs === 'no run under way');
  assert.ok(ended > atCall + 3, 'the call runs for a while');

  await setTimeline(page, atCall);
  await page.click('#step-over');
  await waitSteps(page, ended);
  assert.deepEqual(await snapshot(page), forward[ended]);
  // Back over the run: to its `\`.
  await pressShifted(page, 'F7');
  await waitSteps(page, atCall);
  assert.deepEqual(await snapshot(page), forward[atCall]);

  // From inside the run, by the keys: Step out lands where Step over did.
  await setTimeline(page, atCall + 3);
  assert.notEqual(forward[atCall + 3].runs, 'no run under way');
  assert.equal(await page.$eval('#step-out', (b) => b.disabled), false);
  await pressShifted(page, 'F11');
  await waitSteps(page, ended);
  assert.deepEqual(await snapshot(page), forward[ended]);
  assert.equal(await page.$eval('#step-out', (b) => b.disabled), true, 'no run to step out of');

  // F7 over an instruction that starts no run is one step.
  await page.keyboard.press('F7');
  await waitSteps(page, ended + 1);
  assert.deepEqual(await snapshot(page), forward[ended + 1]);
  await closePage(page);
});

test('Run to cursor stops before the first instruction executed at the cursor, each time', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  const forward = await stepForward(page, CALLS, 80);
  const star = CALLS.indexOf('2a.');
  const arrivals = forward.map((s, k) => (s && s.position.endsWith(`(@${star})`) ? k : 0))
    .filter((k) => k > 0);
  assert.equal(arrivals.length, 3, 'two calls and the fall into *sub');
  await page.click('#reset');
  await page.waitForSelector('body[data-phase=empty]', WAIT);
  await cursorAt(page, star + 1);  // inside the constant: its instruction counts
  await page.click('#run-to-cursor');
  await waitSteps(page, arrivals[0]);
  assert.deepEqual(await snapshot(page), forward[arrivals[0]]);
  assert.equal((await dataset(page)).breakpoint, 'no');
  for (const arrival of arrivals.slice(1)) {
    await page.keyboard.press('F4');
    await waitSteps(page, arrival);
    assert.deepEqual(await snapshot(page), forward[arrival]);
  }
  await closePage(page);
});

test('Reverse continue stops where going forward stopped at the breakpoint before', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  await setProgram(page, STARS, '');
  const write = STARS.indexOf('.');
  await cursorAt(page, write);
  await page.keyboard.press('F9');
  const stops = [];
  for (let i = 0; i < 4; ++i) {
    await page.click('#continue');
    await page.waitForFunction((n) => document.body.dataset.breakpoint === 'yes' &&
      document.body.dataset.running === 'no' && Number(document.body.dataset.steps) > n, WAIT,
    stops.length ? stops.at(-1).steps : 0);
    stops.push({ steps: Number((await dataset(page)).steps), shown: await snapshot(page) });
  }
  await page.click('#step');
  await waitSteps(page, stops.at(-1).steps + 1);
  for (const stop of stops.slice().reverse()) {
    await page.click('#reverse-continue');
    await waitSteps(page, stop.steps);
    assert.deepEqual(await snapshot(page), stop.shown);
    assert.equal((await dataset(page)).breakpoint, 'yes');
    assert.equal(await page.$eval('#status', (s) => s.textContent), 'stopped at a breakpoint');
  }
  // None before the first: back to the start, where nothing goes further back.
  await pressShifted(page, 'F8');
  await waitSteps(page, 0);
  assert.equal(await page.$eval('#step-back', (b) => b.disabled), true);
  await closePage(page);
});

test('a program that prints in a loop shows the output as of the step gone back to', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  await setProgram(page, STARS, '');
  await cursorAt(page, STARS.indexOf('.'));
  await page.keyboard.press('F9');
  const stops = [];
  for (let i = 0; i < 6; ++i) {
    await page.click('#continue');
    await page.waitForFunction((n) => document.body.dataset.breakpoint === 'yes' &&
      document.body.dataset.running === 'no' && Number(document.body.dataset.steps) > n, WAIT,
    stops.length ? stops.at(-1).steps : 0);
    stops.push({ steps: Number((await dataset(page)).steps), output: await shownOutput(page) });
  }
  assert.equal(stops.at(-1).output.split('*').length - 1, 5);
  await setTimeline(page, stops[1].steps);
  assert.equal(await shownOutput(page), stops[1].output);
  // Forward again, to the next stop: byte for byte what the first time wrote.
  await page.click('#continue');
  await waitSteps(page, stops[2].steps);
  assert.equal(await shownOutput(page), stops[2].output);
  await setTimeline(page, stops[5].steps);
  assert.equal(await shownOutput(page), stops[5].output);
  await closePage(page);
});

test('going back past a history that dropped its start says where it starts and stays there', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  // An error line every four steps: the output outgrows the history's memory within moments.
  await setProgram(page, '*lop:101^lop', '');
  await page.click('#run');
  await page.waitForFunction(() => Number(document.getElementById('timeline').min) > 0, WAIT);
  await page.click('#pause');
  await page.waitForSelector('body[data-running=no]', WAIT);
  const first = Number(await page.$eval('#timeline', (t) => t.min));
  await page.click('#reverse-continue');
  await waitSteps(page, first);
  const said = `history starts at step ${first}`;
  assert.equal(await page.$eval('#status', (s) => s.textContent), said);
  // Another step back is refused, and says so again.
  await page.click('#step');
  await waitSteps(page, first + 1);
  await page.click('#step-back');
  await waitSteps(page, first);
  await page.click('#step-back');
  await page.waitForSelector(`body[data-history-start="${first}"]`, WAIT);
  assert.equal((await dataset(page)).steps, String(first));
  assert.equal(await page.$eval('#status', (s) => s.textContent), said);
  await closePage(page);
});

test('the help lists the keys of the history', async () => {
  const page = await openPage();
  await page.click('#help-button');
  const listed = await page.$eval('#help-shortcuts', (box) => box.textContent);
  for (const key of ['Shift+F10', 'Shift+F8', 'F7', 'Shift+F7', 'Shift+F11', 'F4']) {
    assert.ok(listed.includes(key), key);
  }
  for (const id of ['step-back', 'back-over', 'reverse-continue', 'step-over', 'step-out',
    'run-to-cursor']) {
    assert.ok(listed.includes(await page.$eval(`#${id}`, (b) => b.textContent)), id);
  }
  await closePage(page);
});

test('lines typed for reads stay in the output where they were typed, going back and forward', async () => {
  // Writes `>`, reads a line and writes its first character, twice; a read takes a whole line.
  const page = await openPage('', { viewport: DESKTOP });
  await setProgram(page, '3e.,.3e.,.0a.', '');
  const panel = () => page.$eval('#output', (box) => box.textContent);
  await page.click('#run');
  // Each line typed shows, and the run goes on to the next read and to the final prompt.
  for (const [line, then] of [['ab', '>ab\na>'], ['cd', '>ab\na>cd\nc\n']]) {
    await page.waitForSelector('body[data-phase=needInput][data-running=no]', WAIT);
    await page.type('#ask-line', line);
    await page.keyboard.press('Enter');
    await page.waitForFunction((text) => document.getElementById('output').textContent.includes(text),
      WAIT, then);
  }
  await page.waitForSelector('body[data-phase=atPrompt][data-running=no]', WAIT);
  const atEnd = await panel();
  assert.ok(atEnd.includes('>ab\na>cd\nc\n'), atEnd);
  const last = Number((await dataset(page)).steps);
  // Step 5 has written `>a`; step 6 the second `>`, where the second line was typed; step 1
  // nothing.
  for (const [step, shown, absent] of [[5, '>ab\na', 'cd'], [6, '>ab\na>cd\n', 'cd\nc'],
    [1, '', 'ab']]) {
    await setTimeline(page, step);
    const text = await panel();
    assert.ok(text.includes(shown) && !text.includes(absent), `step ${step}: ${text}`);
  }
  await setTimeline(page, last);
  assert.equal(await panel(), atEnd);
  // The lines were read, not written: the output as bytes holds what the run wrote.
  await page.click('#output-hex');
  await page.waitForSelector('#output-hex-view:not([hidden]) .hex-row', WAIT);
  const written = String.fromCharCode(...await hexViewBytes(page));
  assert.ok(written.includes('>a>c\n') && !written.includes('ab'), written);
  await closePage(page);
});
