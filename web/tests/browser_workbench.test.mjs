// The page as an author's workbench, in headless Chromium: what runs is what the editor shows,
// any screen and any reader (axe-core in both colour schemes), the analysis in the editor, the
// help, a failed engine, work kept across reloads, and output that does not end.
// Environment: as browser.test.mjs, and STACKRUN_SHOTS, the folder for the screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  env, WAIT, DESKTOP, PHONE, openPage, closePage, setProgram, shownOutput, stepsAre, dataset,
  accessibilityViolations, newContext, newPageIn, session, cursorAt, closeTab, keptProgram,
} from './browser_harness.mjs';
import { serve } from '../serve.mjs';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function typeInEditor(page, text) {
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type(text);
}

test('after an edit, Step and Continue start the edited program from its beginning', async () => {
  const page = await openPage();
  await setProgram(page, '41.42.43.', '');
  for (let step = 1; step <= 3; ++step) {
    await page.click('#step');
    await stepsAre(page, step);
  }
  assert.equal((await dataset(page)).stale, 'no');
  await typeInEditor(page, '44.');
  await page.waitForSelector('body[data-stale=yes] #stale:not([hidden])', WAIT);
  // The machine is the old text's: no instruction of the new text is marked as current.
  assert.equal(await page.$$eval('.cm-current', (marks) => marks.length), 0);

  await page.click('#step');
  await stepsAre(page, 1);
  assert.equal((await dataset(page)).stale, 'no');
  assert.match(await page.$eval('#message', (box) => box.textContent), /edited program from its beginning/);
  assert.equal(await page.$eval('#position', (p) => p.textContent), '1:3 (@2)');

  // At the final prompt too: Continue runs the edited text, not the old one again.
  await page.click('#continue');
  await page.waitForSelector('body[data-phase=atPrompt][data-running=no]', WAIT);
  assert.match(await shownOutput(page), /ABCD\n+Execution complete\./);
  await page.click('.cm-content');
  await page.keyboard.press('End');
  await page.keyboard.type('45.');
  await page.waitForSelector('body[data-stale=yes]', WAIT);
  await page.click('#continue');
  await page.waitForFunction(() => document.body.dataset.phase === 'atPrompt' &&
    document.body.dataset.stale === 'no' && document.body.dataset.running === 'no', WAIT);
  assert.match(await shownOutput(page), /ABCDE\n+Execution complete\./);
  assert.equal(await page.$eval('body', (body) => body.dataset.steps), '10');
  await closePage(page);
});

test('at 390 and 800 pixels the page fits its width in one column, with 40 px targets', async () => {
  const runs = readFileSync(join(env.STACKRUN_EXAMPLES, 'runs.txt'), 'utf8');
  for (const viewport of [PHONE, { width: 800, height: 900 }]) {
    const page = await openPage('', { viewport });
    await setProgram(page, `${runs}\n,`, '');
    await page.click('#run');
    await page.waitForSelector('body[data-phase=needInput][data-running=no]', WAIT);
    const layout = await page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
      const targets = [...document.querySelectorAll('button, select, #labels label')]
        .filter((node) => node.offsetParent !== null && !node.closest('#output'))
        .map((node) => ({ id: node.id || node.textContent, height: node.getBoundingClientRect().height }));
      return {
        scroll: document.documentElement.scrollWidth,
        source: box('source'), machine: box('machine'),
        line: box('ask-line'), send: box('ask-send'), end: box('ask-end'),
        small: targets.filter((target) => target.height < 40),
        tailRows: new Set([...document.querySelectorAll('#tail li')].map((li) => li.offsetTop)).size,
      };
    });
    assert.ok(layout.scroll <= viewport.width, `${viewport.width}: ${layout.scroll} px wide`);
    assert.ok(layout.machine.top >= layout.source.bottom,
      `the machine below the program: ${JSON.stringify([layout.source, layout.machine])}`);
    assert.deepEqual(layout.small, []);
    assert.ok(layout.line.width >= 150, `the input box is ${layout.line.width} px wide`);
    for (const button of [layout.send, layout.end]) assert.ok(button.right <= viewport.width);
    if (viewport === PHONE) assert.ok(layout.tailRows > 1, 'the tail wraps');
    await closePage(page);
  }
});

test('on a phone, what Run does shows without scrolling, beside the controls', async () => {
  const page = await openPage('', { viewport: PHONE });
  await setProgram(page, '48.69.', '');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=atPrompt][data-running=no]', WAIT);
  const shown = await page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
    const range = document.createRange();
    range.selectNodeContents(document.querySelector('#output span.program'));
    return { height: window.innerHeight, run: box('run'),
             pause: box('pause'), written: range.getBoundingClientRect().toJSON() };
  });
  for (const control of [shown.run, shown.pause]) {
    assert.ok(control.top >= 0 && control.bottom <= shown.height, JSON.stringify(shown));
  }
  assert.ok(shown.written.bottom <= shown.height, `the output "Hi" at ${shown.written.top} px of ${shown.height}`);
  await closePage(page);
});

/// Screenshots under STACKRUN_SHOTS: playground-{wide,phone}-{light,dark}.png.
async function screenshot(page, name) {
  if (!env.STACKRUN_SHOTS) return;
  mkdirSync(env.STACKRUN_SHOTS, { recursive: true });
  await page.screenshot({ path: join(env.STACKRUN_SHOTS, `${name}.png`) });
}

test('axe-core finds no violation in either colour scheme, paused and running', async () => {
  const runs = readFileSync(join(env.STACKRUN_EXAMPLES, 'runs.txt'), 'utf8');
  for (const dark of [false, true]) {
    for (const [width, viewport] of [['wide', DESKTOP], ['phone', PHONE]]) {
      const page = await openPage('', { dark, viewport });
      await setProgram(page, runs, '');
      for (let step = 0; step < 8; ++step) await page.keyboard.press('F10');
      await stepsAre(page, 8);
      assert.deepEqual(await accessibilityViolations(page), [], `${dark ? 'dark' : 'light'}, paused`);
      await screenshot(page, `playground-${width}-${dark ? 'dark' : 'light'}`);
      if (width === 'wide') {
        await setProgram(page, '*lop48.01^lop', '');
        await page.click('#run');
        await page.waitForFunction(() => Number(document.body.dataset.steps) > 1e5, WAIT);
        assert.equal((await dataset(page)).running, 'yes');
        assert.deepEqual(await accessibilityViolations(page), [], `${dark ? 'dark' : 'light'}, running`);
        await page.click('#pause');
        await page.waitForSelector('body[data-running=no]', WAIT);
      }
      await page.click('#help-button');
      await page.waitForSelector('#help-instructions table', WAIT);
      assert.deepEqual(await accessibilityViolations(page), [], `${dark ? 'dark' : 'light'}, help`);
      await closePage(page);
    }
  }
});

test('axe-core: the marks of the current instruction, a breakpoint and a finding read in both schemes', async () => {
  for (const dark of [false, true]) {
    const page = await openPage('', { dark, viewport: DESKTOP });
    // A jump to no label (a finding), then the current instruction on it, the selection's line.
    await setProgram(page, '01^xyz*lop48.01^lop', '');
    await page.waitForSelector('.cm-lintRange-warning', WAIT);
    await cursorAt(page, 11);
    await page.keyboard.press('F9');
    await page.click('#step');
    await stepsAre(page, 1);
    await page.waitForSelector('.cm-current', WAIT);
    assert.deepEqual(await accessibilityViolations(page), [], `${dark ? 'dark' : 'light'}`);
    // And selected, as a link to a place selects it.
    await page.evaluate(() => window.stackrunPlayground.select(0, 19));
    await page.waitForSelector('.cm-selectionBackground', WAIT);
    assert.deepEqual(await accessibilityViolations(page), [], `${dark ? 'dark' : 'light'}, selected`);
    // The finding's box, over the jump.
    const jump = await middleOf(page, 4);
    await page.mouse.move(jump.x, jump.y);
    await page.waitForSelector('.cm-tooltip-hover .cm-diagnostic', WAIT);
    assert.deepEqual(await accessibilityViolations(page), [], `${dark ? 'dark' : 'light'}, hover`);
    await page.mouse.move(0, 0);
    await page.hover('.cm-lint-marker-warning');
    await page.waitForSelector('.cm-tooltip-lint', WAIT);
    assert.deepEqual(await accessibilityViolations(page), [], `${dark ? 'dark' : 'light'}, gutter`);
    await closePage(page);
  }
});

test('the keys of the run work outside the editor and the help lists them', async () => {
  const page = await openPage();
  await setProgram(page, '41.42.43.', '');
  await page.click('h1');
  await page.keyboard.press('F10');
  await stepsAre(page, 1);
  await page.focus('#input');
  await page.keyboard.press('F10');
  await stepsAre(page, 2);
  await page.click('h1');
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  await page.waitForSelector('body[data-phase=atPrompt]', WAIT);
  // The final prompt takes the focus for its line, and gives it back once answered.
  await page.click('#run');
  await page.waitForSelector('body[data-phase=atPrompt]', WAIT);
  await page.waitForFunction(() => document.activeElement.id === 'ask-line', WAIT);
  await page.keyboard.press('Enter');
  await page.waitForSelector('body[data-phase=ended]', WAIT);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'run');
  await page.click('#help-button');
  const listed = await page.$eval('#help-shortcuts', (box) => box.textContent);
  for (const key of ['Ctrl+Enter', 'F10', 'F8', 'F9', 'F12']) assert.ok(listed.includes(key), key);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#help', (help) => help.hidden), true);
  await closePage(page);
});

function selection(page) {
  return page.evaluate(() => window.stackrunPlayground.selection());
}

/// The middle of character |pos| of the editor, in page coordinates.
async function middleOf(page, pos) {
  const box = await page.evaluate((at) => window.stackrunPlayground.coordsAt(at), pos);
  return { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
}

/// The text colour of each character of the editor's first line, and the colours of the page's
/// highlighting variables.
function colours(page, length) {
  return page.evaluate((count) => {
    const probe = document.createElement('span');
    document.body.append(probe);
    const named = {};
    for (const name of ['number', 'io', 'jump', 'command', 'operator']) {
      probe.style.color = `var(--hl-${name})`;
      named[name] = getComputedStyle(probe).color;
    }
    probe.style.color = '#ffffff';
    named.invalid = getComputedStyle(probe).color;
    probe.remove();
    const shown = [];
    for (let pos = 0; pos < count; ++pos) {
      const box = window.stackrunPlayground.coordsAt(pos);
      const at = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
      shown.push(getComputedStyle(at).color);
    }
    return { named, shown };
  }, length);
}

test('the highlighter and the mark of the running instruction follow the core', async () => {
  const page = await openPage();
  // A constant and a write, a pair push, an invalid operation, a swap and its count, a jump and
  // its name, a halt and a pushed command.
  const program = '48.-4y-x:3^lop#/x';
  await setProgram(page, program, '');
  // The colours come with the lexicon from the core.
  await page.waitForFunction(() => document.querySelector('.cm-line span') !== null, WAIT);
  const { named, shown } = await colours(page, program.length);
  const expected = ['number', 'number', 'io', 'command', 'command', 'command', 'invalid', 'invalid',
    'operator', 'number', 'jump', 'jump', 'jump', 'jump', 'jump', 'command', 'command'];
  assert.deepEqual(shown, expected.map((name) => named[name]),
    `${program}: ${JSON.stringify(shown)} against ${JSON.stringify(named)}`);

  // The instruction about to run is marked over as many characters as the core says it takes.
  const marked = () => page.$$eval('.cm-current', (marks) => marks.map((m) => m.textContent).join(''));
  for (const [steps, instruction] of [[1, '.'], [2, '-4y'], [3, '-x'], [4, ':3']]) {
    await page.click('#step');
    await stepsAre(page, steps);
    await page.waitForFunction((text) => [...document.querySelectorAll('.cm-current')]
      .map((m) => m.textContent).join('') === text, WAIT, instruction)
      .catch(async () => assert.fail(`after ${steps} steps ${await marked()} is marked, not ${instruction}`));
  }
  await closePage(page);
});

test('after characters of several bytes the mark and the error links find their instruction', async () => {
  const page = await openPage();
  const marked = () => page.$$eval('.cm-current', (marks) => marks.map((m) => m.textContent).join(''));
  await setProgram(page, '| grüße 😀 |48.:3', '');
  for (const [steps, instruction] of [[1, '.'], [2, ':3']]) {
    await page.click('#step');
    await stepsAre(page, steps);
    await page.waitForFunction((text) => [...document.querySelectorAll('.cm-current')]
      .map((m) => m.textContent).join('') === text, WAIT, instruction)
      .catch(async () => assert.fail(`after ${steps} steps ${await marked()} is marked, not ${instruction}`));
  }
  await setProgram(page, '| grüße 😀 |-k', '');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=atPrompt][data-running=no]', WAIT);
  const link = await page.$eval('#output .error-link', (button) => button.textContent);
  assert.equal(link, 'line 1, column 12');
  await page.click('#output .error-link');
  const { from, to } = await selection(page);
  assert.equal(await page.evaluate((a, b) => window.stackrunPlayground.program().slice(a, b), from, to), '-k');
  await closePage(page);
});

test('the editor shows the analysis: findings, hover, definitions, label names', async () => {
  const page = await openPage();
  await setProgram(page, '01^lop00*lop+', '');
  await typeInEditor(page, '01^xyz');
  await page.waitForSelector('.cm-lintRange-warning', WAIT);
  const marked = await page.$$eval('.cm-lintRange-warning', (ranges) => ranges.map((r) => r.textContent));
  assert.ok(marked.some((text) => text.includes('xyz')), marked.join('|'));
  assert.ok(await page.$('.cm-lint-marker-warning'));

  // Hover: the instruction's name, stack effect and description.
  const plus = await middleOf(page, 12);
  await page.mouse.move(plus.x, plus.y);
  await page.waitForSelector('.cm-hover-text', WAIT);
  const hover = await page.$eval('.cm-hover-text', (box) => box.textContent);
  for (const part of ['duplicate', '… a → … a a', 'pushes a copy of the top byte']) {
    assert.ok(hover.includes(part), `${part} in ${hover}`);
  }
  // And a label's facts.
  await page.mouse.move(0, 0);
  const label = await middleOf(page, 9);
  await page.mouse.move(label.x, label.y);
  await page.waitForFunction(() => /label definition/.test(
    document.querySelector('.cm-hover-text')?.textContent || ''), WAIT);
  // Over a finding, the box holds the finding and the hover text, no wider than a column.
  await page.mouse.move(0, 0);
  const unknown = await middleOf(page, 17);
  await page.mouse.move(unknown.x, unknown.y);
  await page.waitForFunction(() => /no label/.test(
    document.querySelector('.cm-tooltip-hover')?.textContent || ''), WAIT);
  const box = await page.$eval('.cm-tooltip-hover',
    (tip) => ({ ...tip.getBoundingClientRect().toJSON(), window: window.innerWidth }));
  assert.ok(box.width <= 480 && box.left >= 0 && box.right <= box.window, JSON.stringify(box));
  await page.mouse.move(0, 0);
  await page.waitForFunction(() => !document.querySelector('.cm-tooltip-hover'), WAIT);

  // F12 and Ctrl+click on a jump's name go to the definition that counts.
  await cursorAt(page, 4);
  await page.keyboard.press('F12');
  await page.waitForFunction(() => window.stackrunPlayground.selection().from === 9, WAIT);
  assert.deepEqual(await selection(page), { from: 9, to: 12 });
  await cursorAt(page, 0);
  const jump = await middleOf(page, 3);
  await page.keyboard.down('Control');
  await page.mouse.click(jump.x, jump.y);
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.stackrunPlayground.selection().from === 9, WAIT);
  // A name that no label defines: F12 says so, and the cursor stays.
  await cursorAt(page, 17);
  await page.keyboard.press('F12');
  await page.waitForFunction(() => !document.getElementById('message').hidden, WAIT);
  assert.match(await page.$eval('#message', (box) => box.textContent), /No label "xyz" is defined/);
  assert.deepEqual(await selection(page), { from: 17, to: 17 });

  // After `^`, the names of the labels.
  await setProgram(page, '*abc*abd00', '');
  await typeInEditor(page, '^a');
  await page.waitForSelector('.cm-tooltip-autocomplete li', WAIT);
  const offered = await page.$$eval('.cm-tooltip-autocomplete li .cm-completionLabel',
    (items) => items.map((item) => item.textContent));
  assert.deepEqual(offered.sort(), ['abc', 'abd']);
  await sleep(200);  // a list takes no Enter in the moment it opens
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /\^ab[cd]$/.test(window.stackrunPlayground.program()), WAIT)
    .catch(async (error) => assert.fail(`${error.message}: ${await page.evaluate(() => window.stackrunPlayground.program())}`));

  // What is typed of a name chooses among the names; when none begins with it, none is offered
  // and Enter keeps what was typed.
  await setProgram(page, '*top*abc00', '');
  await typeInEditor(page, '^ab');
  await page.waitForSelector('.cm-tooltip-autocomplete li', WAIT);
  assert.deepEqual(await page.$$eval('.cm-tooltip-autocomplete li .cm-completionLabel',
    (items) => items.map((item) => item.textContent)), ['abc']);
  await page.keyboard.press('Escape');
  await setProgram(page, '*top00', '');
  await typeInEditor(page, '^ab');
  await page.waitForFunction(() => window.stackrunPlayground.completing() !== 'pending', WAIT);
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '*top00^ab\n');
  await closePage(page);
});

test('an error line of a run is styled as one and leads to the instruction that wrote it', async () => {
  const page = await openPage();
  await setProgram(page, '48.\n  -k01^zzz', '');
  // The jump to no label goes back to the fourth character, again and again.
  await page.click('#run');
  await page.waitForFunction(() => document.querySelectorAll('#output .error-link').length >= 2, WAIT);
  await page.click('#pause');
  await page.waitForSelector('body[data-running=no]', WAIT);
  const errors = await page.$$eval('#output .error-link',
    (links) => links.map((link) => link.previousElementSibling)
      .filter((line) => line && line.matches('.run-error')).map((line) => line.textContent));
  assert.deepEqual([...new Set(errors)].sort(), ['ERROR: -k is not a valid operand. Ignoring.',
    'ERROR: Undefined label "zzz" requested. jumping To 0 instead.']);
  // Of a flood, the lines last written are the ones linked.
  assert.ok(await page.$$eval('#output .run-error',
    (lines) => lines.at(-1).nextElementSibling?.matches('.error-link')));
  assert.notEqual(await page.$eval('#output .run-error', (line) => getComputedStyle(line).color),
    await page.$eval('#output span.interpreter:not(.run-error)', (line) => getComputedStyle(line).color));
  // Each link selects what its line is about: the operand, the jump to no label.
  for (const [error, about] of [['-k', '-k'], ['zzz', 'zzz']]) {
    await page.evaluate((text) => [...document.querySelectorAll('#output .error-link')]
      .find((link) => link.previousElementSibling.textContent.includes(text)).click(), error);
    const chosen = await selection(page);
    const selected = await page.evaluate(({ from, to }) =>
      window.stackrunPlayground.program().slice(from, to), chosen);
    assert.ok(selected.includes(about), `${error}: ${selected}`);
  }

  // Lines the analysis cannot place: a refused swap, in the program and from a command run,
  // which the run places at the `\` that started it.
  await setProgram(page, '_:3\n/1/:\\2', '');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=atPrompt][data-running=no]', WAIT);
  const links = await page.$$eval('#output .error-link', (found) => found.map((link) =>
    [link.previousElementSibling.textContent, link.textContent]));
  const refused = 'ERROR: Attempt to swap more bytes than exist on the stack. Ignoring.';
  assert.deepEqual(links, [[refused, 'line 1, column 2'], [refused, 'line 2, column 5']]);
  for (const [index, instruction] of [[0, ':3'], [1, '\\2']]) {
    await page.evaluate((i) => document.querySelectorAll('#output .error-link')[i].click(), index);
    const chosen = await selection(page);
    assert.equal(await page.evaluate(({ from, to }) =>
      window.stackrunPlayground.program().slice(from, to), chosen), instruction);
  }
  await closePage(page);
});

test('the help holds the instruction table of the core, the words of the view and the guide', async () => {
  const guide = readFileSync(join(env.STACKRUN_EXAMPLES, '../docs/language.md'), 'utf8');
  const documented = guide.split('\n').filter((line) => line.startsWith('| `'))
    .map((line) => line.match(/^\| `(.*?)` \|/)[1]);
  const page = await openPage();
  await page.click('#help-button');
  await page.waitForSelector('#help-instructions tbody tr', WAIT);
  const forms = await page.$$eval('#help-instructions tbody tr th',
    (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(forms, documented);
  const words = await page.$eval('#help-words', (box) => box.textContent);
  for (const word of ['command area', 'tail+3', '@6']) assert.ok(words.includes(word), word);
  await page.waitForSelector('#help-guide h3', WAIT);
  assert.equal(await page.$eval('#help-guide h3', (h) => h.textContent), 'The stackrun language');
  const tags = await page.$$eval('#help-guide *', (nodes) => [...new Set(nodes.map((n) => n.tagName))]);
  const allowed = ['H3', 'H4', 'H5', 'H6', 'P', 'PRE', 'CODE', 'STRONG', 'SPAN', 'UL', 'OL', 'LI',
    'TABLE', 'THEAD', 'TBODY', 'TR', 'TH', 'TD'];
  assert.deepEqual(tags.filter((tag) => !allowed.includes(tag)), []);
  await closePage(page);
});

test('a run out of memory, or an engine that fails, leaves nothing running to step', async () => {
  const page = await openPage();
  // Each pass pushes 80 bytes onto the secondary stack, without end.
  await setProgram(page, `*lop${'-00'.repeat(40)}01^lop`, '');
  await page.click('#run');
  await page.waitForSelector('body[data-engine=failed], body[data-phase=ended]', { timeout: 120000 });
  const shown = await page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    running: document.body.dataset.running,
    failed: document.body.dataset.engine === 'failed',
    message: document.getElementById('message').textContent,
    offered: ['step', 'continue', 'pause'].filter((id) => !document.getElementById(id).disabled),
  }));
  assert.notEqual(shown.status, 'running');
  assert.equal(shown.running, 'no');
  if (shown.failed) {
    // The engine is gone: nothing to go on with.
    assert.match(shown.message, /The engine failed/);
    assert.deepEqual(shown.offered, []);
  } else {
    // The run ended as the command line's does; Step would start it anew.
    assert.equal(shown.status, 'out of memory: ended with status 255');
    assert.match(await page.$eval('#output', (box) => box.textContent), /Error: out of memory/);
    assert.deepEqual(shown.offered, ['step']);
  }
  await setProgram(page, '48.', '');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=atPrompt]', WAIT);
  assert.match(await shownOutput(page), /H/);
  await closePage(page);
});

/// Bytes the server has written on all its connections so far, headers included.
function bytesSent(sockets) {
  let bytes = 0;
  for (const socket of sockets) bytes += socket.bytesWritten;
  return bytes;
}

test('after the first load the page works with the server gone: Reset, examples, shared links', async (t) => {
  const server = await serve(env.STACKRUN_SITE, 0);
  const sockets = new Set();
  server.on('connection', (socket) => sockets.add(socket));
  const base = `http://127.0.0.1:${server.address().port}/`;
  const context = await newContext();
  const page = await openPage('', { base, context });
  await page.waitForSelector('body[data-offline=ready]', WAIT);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const first = bytesSent(sockets);
  await page.reload();
  await page.waitForSelector('body[data-ready=yes][data-offline=ready]', WAIT);
  await sleep(500);  // for the figure only: what the revisit loads after the page is ready
  const revisit = bytesSent(sockets) - first;
  t.diagnostic(`bytes sent by the server: ${first} on a first visit (the service worker's copy ` +
               `included), ${revisit} on a revisit`);

  await setProgram(page, '48.', '');
  await page.click('#share');
  const fragment = (await page.evaluate(() => location.hash));
  server.close();
  server.closeAllConnections();
  await page.setOfflineMode(true);

  await page.click('#reset');
  page.onDialog = (dialog) => dialog.accept();
  await page.select('#examples', 'echo.txt');
  await page.$eval('#input', (box) => { box.value = 'A\n\n'; });
  await page.click('#run');
  await page.waitForSelector('body[data-phase=ended]', WAIT);
  assert.match(await shownOutput(page), /65/);

  await page.evaluate(() => { location.hash = ''; });
  await page.evaluate((hash) => { location.hash = hash; }, fragment.slice(1));
  await page.waitForFunction(() => window.stackrunPlayground.program() === '48.', WAIT);
  await page.click('#run');
  await page.waitForSelector('body[data-phase=atPrompt]', WAIT);
  assert.match(await shownOutput(page), /H/);
  await closePage(page);

  const opened = await newPageIn(context);
  await opened.setOfflineMode(true);
  await opened.goto(base + fragment);
  await opened.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(await opened.evaluate(() => window.stackrunPlayground.program()), '48.');
  await closeTab(opened);
  await context.close();
});

test('program and input are kept across a reload; a shared link wins and says so', async () => {
  const context = await newContext();
  let page = await openPage('', { context });
  await setProgram(page, '', '');
  await typeInEditor(page, '4b.');
  await page.type('#input', 'kept line');
  await keptProgram(page, '4b.');
  await page.reload();
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '4b.');
  assert.equal(await page.$eval('#input', (box) => box.value), 'kept line');

  await closePage(page);

  // A link made elsewhere opens in place of the kept work, says so, and leaves it kept.
  const sharer = await openPage();
  await setProgram(sharer, '4c.', 'shared input');
  await sharer.click('#share');
  const link = await sharer.evaluate(() => location.href);
  await closePage(sharer);
  page = await newPageIn(context);
  await page.goto(link);
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '4c.');
  assert.match(await page.$eval('#message', (box) => box.textContent), /shared link in place of your kept work/);
  await page.click('#message-close');
  assert.equal(await page.$eval('#message', (box) => box.hidden), true);
  await page.goto(link.split('#')[0]);
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '4b.');
  await closeTab(page);
  await context.close();
});

const program = (page) => page.evaluate(() => window.stackrunPlayground.program());

/// Loads |url| as a whole page, as from another tab's address bar.
async function openAddress(page, url) {
  await page.goto('about:blank');
  await page.goto(url);
  await page.waitForSelector('body[data-ready=yes]', WAIT);
}

test('edits after Share link survive a reload; the older link asks before it replaces them', async () => {
  const context = await newContext();
  const page = await openPage('', { context });
  await setProgram(page, '', '');
  await typeInEditor(page, '41.');
  await page.click('#share');
  const link = await page.evaluate(() => location.href);
  assert.notEqual(new URL(link).hash, '');
  await typeInEditor(page, '42.');
  // The address no longer holds what the editor holds.
  await page.waitForFunction(() => location.hash === '', WAIT);
  await page.reload();
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(await program(page), '41.42.');

  const asked = [];
  for (const [answer, shown] of [['dismiss', '41.42.'], ['accept', '41.']]) {
    page.onDialog = (dialog) => {
      asked.push(dialog.message());
      return dialog[answer]();
    };
    await openAddress(page, link);
    assert.equal(await program(page), shown, answer);
    assert.equal(asked.length, answer === 'dismiss' ? 1 : 2);
    assert.match(asked.at(-1), /older version of your program/);
    // Refused, the link leaves the address, so that a reload opens the kept work unasked.
    assert.equal(await page.evaluate(() => location.hash),
      answer === 'dismiss' ? '' : new URL(link).hash);
  }
  await closePage(page);
  await context.close();
});

test('the last edits are kept at once when the page goes away or out of sight', async () => {
  const context = await newContext();
  const page = await openPage('', { context });
  for (const leave of ['pagehide', 'visibilitychange']) {
    const kept = await page.evaluate((event) => {
      window.stackrunPlayground.setProgram(`|${event}|`);
      if (event === 'pagehide') window.dispatchEvent(new PageTransitionEvent('pagehide'));
      else {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
        delete document.visibilityState;
      }
      return JSON.parse(localStorage.getItem('stackrun.playground.v1')).program;
    }, leave);
    assert.equal(kept, `|${leave}|`);
  }
  await typeInEditor(page, '43.');
  await page.reload();
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(await program(page), '|visibilitychange|43.');
  await closePage(page);
  await context.close();
});

test('a banner goes with what it told of: Reset, another example, a new Run', async () => {
  const page = await openPage();
  page.onDialog = (dialog) => dialog.accept();
  const banners = {
    share: async () => page.click('#share'),
    'edited program': async () => {
      await setProgram(page, '41.42.', '');
      await page.click('#step');
      await stepsAre(page, 1);
      await typeInEditor(page, '43.');
      await page.click('#step');
      await page.waitForSelector('body[data-stale=no]', WAIT);
    },
  };
  const ends = {
    Reset: () => page.click('#reset'),
    'another example': () => page.select('#examples', 'countdown.txt'),
    Run: () => page.click('#run'),
  };
  for (const [banner, show] of Object.entries(banners)) {
    for (const [end, act] of Object.entries(ends)) {
      await page.select('#examples', 'hello.txt');
      await show();
      assert.equal(await page.$eval('#message', (box) => box.hidden), false, `${banner}, ${end}`);
      await act();
      assert.equal(await page.$eval('#message', (box) => box.hidden), true, `${banner}, ${end}`);
    }
  }
  await closePage(page);
});

test('the examples menu: groups, the loaded example, its input, and a question before edited text goes', async () => {
  const index = JSON.parse(readFileSync(join(env.STACKRUN_EXAMPLES, 'index.json'), 'utf8'));
  const context = await newContext();
  const page = await openPage('', { context });
  const groups = await page.$$eval('#examples optgroup', (list) => list.map((g) => g.label));
  assert.deepEqual(groups, [...new Set(index.map((entry) => entry.group))]);
  assert.equal(await page.$eval('#examples', (select) => select.value), 'hello.txt');
  const echo = index.find((entry) => entry.file === 'echo.txt');
  await page.select('#examples', 'echo.txt');
  assert.equal(await page.$eval('#input', (box) => box.value), echo.input);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()),
    readFileSync(join(env.STACKRUN_EXAMPLES, 'echo.txt'), 'utf8'));

  await typeInEditor(page, '48.');
  const edited = await page.evaluate(() => window.stackrunPlayground.program());
  let asked = 0;
  page.onDialog = (dialog) => { asked += 1; dialog.dismiss(); };
  await page.select('#examples', 'hello.txt');
  assert.equal(asked, 1);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), edited);
  page.onDialog = (dialog) => { asked += 1; dialog.accept(); };
  await page.select('#examples', 'hello.txt');
  assert.equal(asked, 2);
  assert.equal(await page.$eval('#examples', (select) => select.value), 'hello.txt');

  // Arrow keys move through the menu; only Enter opens what it shows.
  const hello = await page.evaluate(() => window.stackrunPlayground.program());
  await page.focus('#examples');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const shown = await page.$eval('#examples', (select) => select.value);
  assert.notEqual(shown, 'hello.txt');
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), hello);
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()),
    readFileSync(join(env.STACKRUN_EXAMPLES, shown), 'utf8'));
  await closePage(page);
  await context.close();
});

test('a program opens from a file; a file that is not UTF-8 text is refused', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'stackrun-open-'));
  writeFileSync(join(dir, 'greet.txt'), '| grüße |\n48.69.\n');
  writeFileSync(join(dir, 'bytes.txt'), Buffer.from([0x34, 0x38, 0x2e, 0xff]));
  const page = await openPage();
  page.onDialog = (dialog) => dialog.accept();
  const chooser = await page.$('#open-file');
  await chooser.uploadFile(join(dir, 'greet.txt'));
  await page.waitForFunction(() => window.stackrunPlayground.program().includes('48.69.'), WAIT);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '| grüße |\n48.69.\n');
  assert.match(await page.$eval('#message', (box) => box.textContent), /Opened greet\.txt \(19 bytes\)/);
  await chooser.uploadFile(join(dir, 'bytes.txt'));
  await page.waitForFunction(() => /not UTF-8/.test(document.getElementById('message').textContent), WAIT);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '| grüße |\n48.69.\n');
  await closePage(page);
});

test('a program too large for a link is offered as a download', async () => {
  const page = await openPage();
  await setProgram(page, '00$'.repeat(560000), '');
  const before = await page.evaluate(() => location.href);
  await page.click('#share');
  const message = await page.$eval('#message', (box) => ({
    text: box.textContent, download: box.querySelector('a[download]')?.getAttribute('download') }));
  assert.match(message.text, /too large for a link/);
  assert.equal(message.download, 'program.txt');
  assert.equal(await page.evaluate(() => location.href), before);
  await closePage(page);
});

test('one byte is "1 byte"; the breakpoint gutter is wide enough to hit and says it is clickable', async () => {
  const page = await openPage();
  await setProgram(page, '41', '');
  await page.click('#step');
  await stepsAre(page, 1);
  assert.equal(await page.$eval('#primary-size', (size) => size.textContent), '1 byte');
  const gutter = await page.$eval('.cm-breakpoint-gutter', (node) => ({
    width: node.getBoundingClientRect().width, cursor: getComputedStyle(node).cursor }));
  assert.ok(gutter.width >= 24, `${gutter.width} px`);
  assert.equal(gutter.cursor, 'pointer');

  // A click in the gutter puts the breakpoint on the line's first instruction, after its spaces.
  await setProgram(page, '41\n  \t42.', '');
  const line = await middleOf(page, 3);
  const column = await page.$eval('.cm-breakpoint-gutter', (node) => {
    const box = node.getBoundingClientRect();
    return (box.left + box.right) / 2;
  });
  await page.mouse.click(column, line.y);
  await page.waitForSelector('.cm-breakpoint-line', WAIT);
  assert.equal(await page.$eval('.cm-breakpoint-line', (mark) => mark.textContent), '4');
  await page.click('#run');
  await page.waitForSelector('body[data-breakpoint=yes]', WAIT);
  assert.equal(await page.$eval('#position', (p) => p.textContent), '2:4 (@5)');
  await closePage(page);
});

/// Frames per second over |ms| of the page's clock, and the longest frame.
function framesOver(page, ms) {
  return page.evaluate((span) => new Promise((done) => {
    let count = 0;
    let worst = 0;
    let last = performance.now();
    const started = last;
    const tick = (now) => {
      count += 1;
      worst = Math.max(worst, now - last);
      last = now;
      if (now - started < span) requestAnimationFrame(tick);
      else done({ fps: (count * 1000) / (now - started), worst });
    };
    requestAnimationFrame(tick);
  }), ms);
}

/// Clicks Pause; how long the page takes to show the run stopped, on its clock.
function pauseTime(page) {
  return page.evaluate(() => new Promise((done) => {
    const started = performance.now();
    const watch = new MutationObserver(() => {
      if (document.body.dataset.running === 'no') {
        watch.disconnect();
        done(performance.now() - started);
      }
    });
    watch.observe(document.body, { attributes: true });
    document.getElementById('pause').click();
  }));
}

// Measured, not asserted as a time: frames per second while a program runs without end, silent,
// printing one long line, or a line per character, and how long Pause takes to answer.
test('programs that run without end: frames and Pause, silent and printing', async (t) => {
  const page = await openPage('', { viewport: DESKTOP });
  for (const [what, program] of [['silent', '*lop00$01^lop'], ['one long line', '*lop48.01^lop'],
    ['a line per character', '*lop 41.0a.01^lop']]) {
    await setProgram(page, program, '');
    await page.click('#run');
    await page.waitForFunction(() => Number(document.body.dataset.steps) > 1e5, WAIT);
    const frames = await framesOver(page, 3000);
    assert.equal((await dataset(page)).running, 'yes');
    const pausedIn = await pauseTime(page);
    t.diagnostic(`${what}: ${frames.fps.toFixed(1)} frames per second, the longest frame ` +
                 `${frames.worst.toFixed(0)} ms; Pause answered in ${pausedIn.toFixed(0)} ms`);
  }
  await closePage(page);
});

test('output that floods in can be read back: scrolled up, the panel stands still', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  await setProgram(page, '*lop48.01^lop', '');
  await page.click('#run');
  await page.waitForFunction(() => document.querySelector('#output').textContent.length > 20000, WAIT);
  const top = await page.$eval('#output', (box) => {
    box.scrollTop = 0;
    return box.firstChild.textContent;
  });
  // The program goes on printing while the panel holds what it shows.
  await page.waitForFunction(() => document.querySelector('#output').dataset.held === 'yes', WAIT);
  const steps = Number((await dataset(page)).steps);
  await page.waitForFunction((n) => Number(document.body.dataset.steps) > n + 1e5, WAIT, steps);
  const held = await page.$eval('#output', (box) => ({
    scrollTop: box.scrollTop, first: box.firstChild.textContent, held: box.dataset.held }));
  assert.deepEqual(held, { scrollTop: 0, first: top, held: 'yes' });
  await page.click('#pause');
  await page.waitForSelector('body[data-running=no]', WAIT);
  // Back at the end, what waited is drawn.
  await page.$eval('#output', (box) => { box.scrollTop = box.scrollHeight; });
  await page.waitForFunction(() => !document.querySelector('#output').dataset.held, WAIT);
  await closePage(page);
});

/// Counts, from now on, every banner of |page| that says the engine failed.
function countFailures(page) {
  return page.evaluate(() => {
    window.engineFailures = [];
    const box = document.getElementById('message');
    new MutationObserver(() => {
      if (!box.hidden && /engine failed/.test(box.textContent)) {
        window.engineFailures.push(box.textContent);
      }
    }).observe(box, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

/// The banners counted since countFailures, once the current engine has come up.
async function failuresOnceWarm(page) {
  await page.waitForSelector('body[data-engine=warm], body[data-engine=failed]', WAIT);
  await sleep(200);
  return page.evaluate(() => window.engineFailures);
}

// Ending a worker while it loads engine.js fails that load; only the current worker may speak.
test('quick resets, example switches and shared-link opens never report a failed engine', async (t) => {
  const page = await openPage();
  await countFailures(page);
  const files = ['hello.txt', 'countdown.txt', 'echo.txt', 'runs.txt'];
  for (let i = 0; i < 20; ++i) {
    // Two Resets in one task, then one while the last run still goes.
    await page.evaluate(() => {
      document.getElementById('reset').click();
      document.getElementById('reset').click();
    });
    await page.evaluate((a, b) => {
      const select = document.getElementById('examples');
      for (const file of [a, b]) {
        select.value = file;
        select.dispatchEvent(new Event('change'));
      }
      document.getElementById('run').click();
    }, files[i % 4], files[(i + 1) % 4]);
    await sleep(i % 5);
    await page.click('#reset');
  }
  assert.deepEqual(await failuresOnceWarm(page), []);
  await setProgram(page, '48.', '');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=atPrompt]', WAIT);
  await closePage(page);

  const link = `#${await (async () => {
    const probe = await openPage();
    await setProgram(probe, '49.', '');
    await probe.click('#share');
    const hash = await probe.evaluate(() => location.hash.slice(1));
    await closeTab(probe);
    return hash;
  })()}`;
  // Each open is a whole load of the page, as from another tab's address bar.
  const opened = await openPage();
  let banners = 0;
  for (let i = 0; i < 30; ++i) {
    await opened.goto('about:blank');
    await opened.goto(session.base + link);
    await opened.waitForSelector('body[data-ready=yes]', WAIT);
    await countFailures(opened);
    banners += (await failuresOnceWarm(opened)).length;
    assert.equal(await opened.evaluate(() => window.stackrunPlayground.program()), '49.');
  }
  await closePage(opened);
  t.diagnostic(`30 shared-link opens: ${banners} banners of a failed engine`);
  assert.equal(banners, 0);
});
