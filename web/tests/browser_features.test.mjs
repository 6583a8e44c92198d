// The page's panels around a run, in headless Chromium: the problems list, search in the
// editor, the output in hex with copy and download, the step limit, the run statistics, every
// row of both stacks, and the address parameters that embed a program. What the page shows is
// checked against the native tracer on the same program.
// Environment: STACKRUN_SITE, STACKRUN_CHROMIUM, STACKRUN_TRACE (the native tracer), and
// STACKRUN_SCREENS, the folder for the screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  env, WAIT, DESKTOP, PHONE, session, openPage, closePage, setProgram, shownOutput, dataset,
  stepsAre, cursorAt, newContext, keptProgram, accessibilityViolations, hexViewBytes,
} from './browser_harness.mjs';

const KEPT = 'stackrun.playground.v1';

/// The native tracer on |program| with |input|: its standard output as bytes, its status and
/// the lines of its trace file (|options| before the file).
function traced(program, input, options = []) {
  const dir = mkdtempSync(join(tmpdir(), 'stackrun-features-'));
  writeFileSync(join(dir, 'code.txt'), program);
  const run = spawnSync(env.STACKRUN_TRACE, ['--trace-file', 'trace.txt', ...options, 'code.txt'],
    { cwd: dir, input });
  return { out: run.stdout, status: run.status, trace: readFileSync(join(dir, 'trace.txt'), 'utf8') };
}

function selectedText(page) {
  return page.evaluate(() => {
    const { from, to } = window.stackrunPlayground.selection();
    return window.stackrunPlayground.program().slice(from, to);
  });
}

function ended(page) {
  return page.waitForSelector('body[data-running=no][data-phase=ended], body[data-running=no][data-phase=atPrompt]', WAIT);
}

test('the problems list: every finding with its line:column, and a click or Enter goes to it', async () => {
  const page = await openPage();
  // Columns count characters: the comment before the second jump holds letters of two bytes
  // and one of four.
  await setProgram(page, '48.\n  01^xyz\n| grüße 😀 |00^abc\n', '');
  await page.waitForFunction(() => document.querySelectorAll('#problems .problem').length === 2, WAIT);
  const listed = await page.$$eval('#problems .problem', (items) => items.map((item) => ({
    where: item.querySelector('.where').textContent, text: item.querySelector('.text').textContent })));
  assert.deepEqual(listed.map((item) => item.where), ['2:5', '3:14']);
  assert.match(listed[0].text, /no label "xyz"/);
  assert.match(listed[1].text, /no label "abc"/);
  assert.equal(await page.$eval('#problems-count', (count) => count.textContent), '(2)');

  await page.click('#problems li:nth-child(1) .problem');
  assert.match(await selectedText(page), /xyz/);
  // From the keyboard: the focus on the second, Enter.
  await page.focus('#problems li:nth-child(2) .problem');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.stackrunPlayground.selection().from > 12, WAIT);
  assert.match(await selectedText(page), /abc/);
  assert.equal(await page.evaluate(() => document.activeElement.closest('.cm-editor') !== null), true);

  // Fixed, the list says there is nothing left.
  await setProgram(page, '48.\n', '');
  await page.waitForSelector('#problems .none', WAIT);
  assert.equal(await page.$$eval('#problems .problem', (items) => items.length), 0);
  await closePage(page);
});

test('Ctrl+F opens the search of the editor; Enter goes from match to match, Escape closes it', async () => {
  const page = await openPage();
  await setProgram(page, '41. 42.\n*abc 41.\n', '');
  await cursorAt(page, 0);
  await page.keyboard.down('Control');
  await page.keyboard.press('f');
  await page.keyboard.up('Control');
  await page.waitForSelector('.cm-search input[name=search]', WAIT);
  await page.waitForFunction(() => document.activeElement.name === 'search', WAIT);
  await page.keyboard.type('41.');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.stackrunPlayground.selection().to === 3, WAIT);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.stackrunPlayground.selection().from === 13, WAIT);
  assert.equal(await selectedText(page), '41.');
  // The search's keys stay the search's: Enter found, it did not run the program.
  assert.equal((await dataset(page)).phase, 'empty');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.cm-search'), WAIT);
  // The help tells of the key and of the panels.
  await page.click('#help-button');
  await page.waitForSelector('#help-panels table', WAIT);
  assert.match(await page.$eval('#help-shortcuts', (box) => box.textContent), /Ctrl\+FSearch the program/);
  const panels = await page.$eval('#help-panels', (box) => box.textContent);
  for (const panel of ['Problems', 'Hex, Copy, Download', 'Step limit per run', 'Run statistics', '?program=']) {
    assert.ok(panels.includes(panel), panel);
  }
  await closePage(page);
});

test('the output in hex, copied as text and downloaded as its bytes, never read as HTML', async () => {
  const context = await newContext();
  await context.overridePermissions(session.base,
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const page = await openPage('', { context, viewport: DESKTOP });
  // Markup, a byte above 127, a line feed and the line an error writes.
  const program = '3c.62.3e.41.3c.2f.62.3e. e9. 0a. -k 7f. 31.';
  const native = traced(program, '\n');
  await setProgram(page, program, '\n');
  await page.click('#run');
  await ended(page);

  await page.click('#output-hex');
  await page.waitForSelector('#output-hex-view:not([hidden]) .hex-row', WAIT);
  assert.equal(await page.$eval('#output', (box) => box.hidden), true);
  assert.equal(await page.$eval('#output-hex', (button) => button.getAttribute('aria-pressed')), 'true');
  assert.deepEqual(await hexViewBytes(page), [...native.out]);
  const first = await page.$eval('#output-hex-view .hex-row', (row) => row.textContent);
  assert.ok(first.startsWith('00000000  '), first);
  assert.equal(await page.$$eval('#output b, #output-hex-view b', (nodes) => nodes.length), 0);

  await page.click('#output-copy');
  await page.waitForFunction(() => /Copied the output/.test(document.getElementById('message').textContent), WAIT);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
    native.out.toString('utf8').replace(/\r\n/g, '\n'));

  const folder = mkdtempSync(join(tmpdir(), 'stackrun-download-'));
  const cdp = await session.browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior',
    { behavior: 'allow', downloadPath: folder, browserContextId: context.id, eventsEnabled: true });
  const done = new Promise((resolve) => cdp.on('Browser.downloadProgress', (event) => {
    if (event.state === 'completed') resolve();
  }));
  await page.click('#output-download');
  await done;
  assert.deepEqual(readFileSync(join(folder, 'output.txt')), native.out);
  await cdp.detach();

  // Back to the text, which holds the markup as text.
  await page.click('#output-hex');
  await page.waitForSelector('#output:not([hidden])', WAIT);
  assert.match(await shownOutput(page), /<b>A<\/b>/);
  await closePage(page);
  await context.close();
});

test('output of many rows in hex: only the rows in sight are drawn, and the last one is reached', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  // 40,000 bytes of program output, "A" and a line feed at a time.
  const program = `${'00 '}${'01 '.repeat(200)}*lop ${'41. 0a. '.repeat(100)}^lop`;
  const native = traced(program, '\n');
  await setProgram(page, program, '\n');
  await page.click('#output-hex');
  await page.click('#run');
  await ended(page);
  await page.waitForFunction((size) => document.getElementById('output-hex-view').dataset.bytes === String(size),
    WAIT, native.out.length);
  const drawn = await page.$$eval('#output-hex-view .hex-row', (rows) => rows.length);
  assert.ok(drawn < 200, `${drawn} rows drawn of ${Math.ceil(native.out.length / 16)}`);
  // The view followed the output to its end: the last row is in sight.
  const lastOffset = (Math.ceil(native.out.length / 16) - 1) * 16;
  const last = await page.$$eval('#output-hex-view .hex-row', (rows) => rows.at(-1).textContent);
  assert.ok(last.startsWith(lastOffset.toString(16).padStart(8, '0')), last);
  await closePage(page);
});

test('a step limit ends a run as the tracer\'s --steps does: status 124, no closing lines', async () => {
  const page = await openPage();
  const program = '*lop 41. 01^lop';
  for (const limit of [25, 1000]) {
    await page.$eval('#step-limit', (field, value) => { field.value = value; }, String(limit));
    await setProgram(page, program, '');
    await page.click('#run');
    await page.waitForSelector('body[data-phase=ended][data-running=no]', WAIT);
    const native = traced(program, '\n', ['--steps', String(limit)]);
    assert.equal(native.status, 124);
    assert.equal((await dataset(page)).steps, String(limit));
    assert.equal(await page.$eval('#status', (status) => status.textContent),
      `stopped at the step limit (${limit.toLocaleString('en-US')} steps): ended with status 124`);
    assert.equal(await shownOutput(page), native.out.toString('utf8').replace(/\r\n/g, '\n'));
    assert.equal(await page.$eval('#continue', (button) => button.disabled), true);
  }
  // Empty, no limit: a program that ends runs to its end.
  await page.$eval('#step-limit', (field) => { field.value = ''; });
  await setProgram(page, '00 01 01*lop 41.^lop', '');
  await page.click('#run');
  await ended(page);
  assert.match(await shownOutput(page), /AAA\n+Execution complete\./);
  await closePage(page);
});

/// The counts of the statistics panel: each kind's name and count, and the deepest nesting.
function shownCounts(page) {
  return page.evaluate(() => {
    const counts = {};
    for (const row of document.querySelectorAll('#stats-kinds tbody tr')) {
      counts[row.cells[0].textContent] = Number(row.cells[2].textContent.replace(/,/g, ''));
    }
    const nesting = document.getElementById('stats-nesting').textContent.match(/(\d+)$/)[1];
    counts['deepest run nesting'] = Number(nesting);
    return counts;
  });
}

/// The counts of stackrun-trace --summary: "name: count" lines, with the deepest run nesting.
function tracedCounts(program, input) {
  const { trace } = traced(program, input, ['--summary']);
  const counts = {};
  for (const line of trace.slice(trace.indexOf('\nsummary: ')).split('\n')) {
    const match = line.match(/^ {2}(.+): (\d+)$/);
    if (match && !/^deepest (primary|secondary)/.test(match[1])) counts[match[1]] = Number(match[2]);
  }
  return counts;
}

test('run statistics count what the tracer counts, stop at breakpoints, and say from where', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  // Command runs within a call, a read, jumps and a halt.
  const program = ',$ 07 01/m/u/n/^\\4 2a.#\n*num /./a/0/\'/+ \\5 00 01^ret\n*ret\n';
  await page.click('#stats summary');
  await setProgram(page, program, 'x\n\n');
  await page.click('#run');
  await ended(page);
  await page.waitForSelector('#stats-kinds', WAIT);
  assert.deepEqual(await shownCounts(page), tracedCounts(program, 'x\n\n'));
  const steps = Number((await dataset(page)).steps);
  assert.equal(await page.$eval('#stats-steps', (p) => p.textContent), `Steps executed: ${steps}`);

  // Counting, a breakpoint still stops the run, on the first `\`.
  await cursorAt(page, 16);
  await page.keyboard.press('F9');
  await page.click('#run');
  await page.waitForSelector('body[data-breakpoint=yes]', WAIT);
  assert.equal(await page.$eval('#position', (p) => p.textContent), '1:17 (@16)');

  // Opened during a run, the panel counts from there and says so.
  await page.click('#stats summary');
  await page.click('#reset');
  for (let step = 1; step <= 3; ++step) {
    await page.click('#step');
    await stepsAre(page, step);
  }
  await page.click('#stats summary');
  await page.waitForFunction(() => /Counted from step 3 on/.test(document.getElementById('stats-body').textContent), WAIT);
  await cursorAt(page, 16);
  await page.keyboard.press('F9');  // the breakpoint goes
  await page.click('#continue');
  await ended(page);
  await page.waitForFunction((n) => new RegExp(`Counted from step 3 on, when this panel opened: ${n} steps`)
    .test(document.getElementById('stats-body').textContent), WAIT, steps - 3);
  await closePage(page);
});

/// A program that pushes |count| constants, 00 to ff and again, and |queued| commands.
function stackFiller(count, queued) {
  const constants = Array.from({ length: count }, (_, i) => (i % 256).toString(16).padStart(2, '0'));
  const commands = Array.from({ length: queued }, (_, i) => `/${String.fromCharCode(97 + (i % 26))}`);
  return `${constants.join(' ')}\n${commands.join('')}\n`;
}

/// The rows of stack |name| drawn now: index and hex, for the rows that have their bytes.
function drawnRows(page, name) {
  return page.$$eval(`#${name} tbody tr:not(.spacer)`, (rows) => rows
    .map((row) => [row.cells[0].textContent, row.cells[1].textContent])
    .filter(([, digits]) => digits !== '…'));
}

test('once stopped, every row of both stacks is there, drawn as it comes into sight', async () => {
  const page = await openPage('', { viewport: DESKTOP });
  const [primary, secondary] = [3000, 1500];
  await setProgram(page, stackFiller(primary, secondary), '');
  await page.click('#run');
  await ended(page);
  assert.equal(await page.$eval('#primary-size', (size) => size.textContent), '3,000 bytes');
  assert.equal(await page.$eval('#secondary-size', (size) => size.textContent), '1,500 bytes');
  const drawn = await page.$$eval('#primary tbody tr:not(.spacer)', (rows) => rows.length);
  assert.ok(drawn < 100, `${drawn} rows drawn`);
  const expectedPrimary = (row) => ((primary - 1 - row) % 256).toString(16).padStart(2, '0');
  const expectedSecondary = (row) => (97 + ((secondary - 1 - row) % 26)).toString(16);

  for (const [name, size, expected] of [['primary', primary, expectedPrimary],
    ['secondary', secondary, expectedSecondary]]) {
    for (const where of [0.5, 1]) {
      await page.$eval(`#${name}`, (table, at) => {
        const box = table.parentElement;
        box.scrollTop = at * (box.scrollHeight - box.clientHeight);
      }, where);
      const last = where === 1 ? String(size - 1) : null;
      // The rows in sight arrive from the engine's worker.
      await page.waitForFunction((table, row) => [...document.querySelectorAll(`#${table} tbody tr:not(.spacer)`)]
        .some((tr) => (row === null ? Number(tr.cells[0].textContent) > 256 : tr.cells[0].textContent === row) &&
          tr.cells[1].textContent !== '…'), WAIT, name, last);
      const rows = await drawnRows(page, name);
      for (const [index, digits] of rows) {
        assert.equal(digits, expected(index === 'top' ? 0 : Number(index)), `${name} row ${index}`);
      }
    }
  }
  await closePage(page);
});

/// The address of the page with |parameters|.
function withParameters(parameters) {
  return `?${new URLSearchParams(parameters)}`;
}

test('a program, its input and autorun in the address: text in the editor, run at once', async () => {
  const context = await newContext();
  const program = '| <img src=x onerror="document.title=1"> & <b>bold</b> |\n48.69.,.\n';
  const page = await openPage(withParameters({ program, input: 'J', autorun: '1' }), { context });
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), program);
  assert.equal(await page.$eval('#input', (box) => box.value), 'J');
  await ended(page);
  assert.match(await shownOutput(page), /HiJ\n/);
  assert.equal(await page.$$eval('img, #editor b, #input b', (nodes) => nodes.length), 0);
  assert.notEqual(await page.title(), '1');
  // Nothing was kept: the program is the address's until it is edited.
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEPT), null);
  await closePage(page);
  await context.close();
});

test('a program in the address never replaces kept work silently; edited, it is kept', async () => {
  const context = await newContext();
  const page = await openPage('', { context });
  await setProgram(page, '41.', '');
  await keptProgram(page, '41.');

  // Shown in place of the kept work, which stays and is said to stay.
  await page.goto(session.base + withParameters({ program: '42.' }));
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '42.');
  assert.match(await page.$eval('#message', (box) => box.textContent), /kept work, which stays kept/);
  assert.equal(await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).program, KEPT), '41.');
  await page.goto(session.base);
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '41.');

  // Edited, it is the work kept, and the address lets it go (the theme stays).
  await page.goto(session.base + withParameters({ program: '42.', theme: 'light' }));
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  await page.click('.cm-content');
  await page.keyboard.press('End');
  await page.keyboard.type('43.');
  await keptProgram(page, '42.43.');
  assert.equal(await page.evaluate(() => location.search), '?theme=light');

  // The same address again holds an older version of the kept work: it asks first.
  const asked = [];
  page.onDialog = (dialog) => {
    asked.push(dialog.message());
    return dialog.dismiss();
  };
  await page.goto(session.base + withParameters({ program: '42.' }));
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  assert.equal(asked.length, 1);
  assert.match(asked[0], /older version of your program/);
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '42.43.');
  assert.equal(await page.evaluate(() => location.search), '');
  await closePage(page);
  await context.close();
});

test('readonly in the address: no edits, nothing kept, the program still runs', async () => {
  const context = await newContext();
  const page = await openPage(withParameters({ program: '41.', readonly: '1' }), { context });
  await page.click('.cm-content');
  await page.keyboard.press('End');
  await page.keyboard.type('42.');
  await page.type('#input', 'typed');
  assert.equal(await page.evaluate(() => window.stackrunPlayground.program()), '41.');
  assert.equal(await page.$eval('#input', (box) => box.value), '');
  assert.deepEqual(await page.$$eval('#examples, #open', (nodes) => nodes.map((node) => node.disabled)),
    [true, true]);
  await page.click('#run');
  await ended(page);
  assert.match(await shownOutput(page), /^Executing code\.txt\n\nA/);
  // What would be kept is kept when the page goes away: nothing.
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEPT), null);
  await closePage(page);
  await context.close();
});

/// The page's background colour.
function background(page) {
  return page.evaluate(() => getComputedStyle(document.body).backgroundColor);
}

test('theme in the address: light or dark over the system\'s; anything else is refused', async () => {
  const shown = {};
  for (const dark of [false, true]) {
    const page = await openPage('', { dark });
    shown[dark ? 'dark' : 'light'] = await background(page);
    await closePage(page);
  }
  assert.notEqual(shown.light, shown.dark);
  for (const [dark, theme, expected] of [[false, 'dark', 'dark'], [true, 'light', 'light'],
    [true, 'auto', 'dark'], [false, '<script>document.title=1</script>', 'light']]) {
    const page = await openPage(withParameters({ theme }), { dark });
    assert.equal(await background(page), shown[expected], `${theme} over ${dark ? 'dark' : 'light'}`);
    if (expected === 'light' && theme !== 'light') {
      assert.match(await page.$eval('#message', (box) => box.textContent), /a theme the page does not have/);
      assert.equal(await page.$$eval('#message script', (nodes) => nodes.length), 0);
    }
    await closePage(page);
  }
});

/// Saves a screenshot under STACKRUN_SCREENS as |name|.png.
async function screenshot(page, name) {
  if (!env.STACKRUN_SCREENS) return;
  mkdirSync(env.STACKRUN_SCREENS, { recursive: true });
  await page.screenshot({ path: join(env.STACKRUN_SCREENS, `${name}.png`), fullPage: true });
}

test('the new panels in both themes, wide and on a phone: axe-core finds nothing, and screenshots', async () => {
  const program = '00 01/a/b/c\\3 01^xyz\n*lop 41. 0a. 00^lop\n';
  for (const theme of ['light', 'dark']) {
    for (const [width, viewport] of [['1400', DESKTOP], ['390', PHONE]]) {
      const page = await openPage(withParameters({ theme }), { viewport });
      await setProgram(page, program, '');
      await page.waitForSelector('#problems .problem', WAIT);
      await page.click('#stats summary');
      await page.$eval('#step-limit', (field) => { field.value = '5000'; });
      await page.click('#run');
      await page.waitForSelector('body[data-phase=ended][data-running=no]', WAIT);
      await page.waitForSelector('#stats-kinds', WAIT);
      assert.deepEqual(await accessibilityViolations(page), [], `${theme} at ${width}`);
      await screenshot(page, `playground-${width}-${theme}`);
      await page.click('#output-hex');
      await cursorAt(page, 0);
      await page.keyboard.down('Control');
      await page.keyboard.press('f');
      await page.keyboard.up('Control');
      await page.waitForSelector('.cm-search', WAIT);
      assert.deepEqual(await accessibilityViolations(page), [], `${theme} at ${width}, hex and search`);
      await screenshot(page, `playground-${width}-${theme}-hex-search`);
      await closePage(page);
    }
  }
  if (env.STACKRUN_SCREENS) assert.ok(existsSync(join(env.STACKRUN_SCREENS, 'playground-390-dark.png')));
});

test('the lines typed for reads come back with the arrow keys, after a reload too', async () => {
  // A `,` reads a line (and keeps its first character), then the final prompt reads another.
  const program = ',$';
  const page = await openPage();
  await setProgram(page, program, '');
  const field = () => page.$eval('#ask-line', (input) => input.value);
  await page.click('#run');
  await page.waitForSelector('body[data-phase=needInput][data-running=no]', WAIT);
  await page.type('#ask-line', 'first');
  await page.keyboard.press('Enter');
  await page.waitForSelector('body[data-phase=atPrompt][data-running=no]', WAIT);
  await page.type('#ask-line', 'draft');
  await page.keyboard.press('ArrowUp');
  assert.equal(await field(), 'first');
  await page.keyboard.press('ArrowUp');  // nothing older: it stays
  assert.equal(await field(), 'first');
  await page.keyboard.press('ArrowDown');
  assert.equal(await field(), 'draft');
  await page.keyboard.press('Enter');
  await page.waitForSelector('body[data-phase=ended]', WAIT);

  await page.reload();
  await setProgram(page, program, '');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=needInput][data-running=no]', WAIT);
  await page.focus('#ask-line');
  await page.keyboard.press('ArrowUp');
  assert.equal(await field(), 'draft');
  await page.keyboard.press('ArrowUp');
  assert.equal(await field(), 'first');
  await closePage(page);
});
