// The guides in the page's help: read the page's way (no comments, the page's own words, one
// instruction table), their blocks drawn as what they are, every program with an Open button
// that puts it and its input into the editor, the pictures served with the site, and exercises
// that say whether a run wrote what they ask for. The guides are docs/*.md, the solutions
// docs/exercises/*.txt.
// Environment: STACKRUN_SITE (the built site), STACKRUN_CHROMIUM, STACKRUN_EXAMPLES.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  env, WAIT, PHONE, session, newPageIn, newContext, openPage, closePage, shownOutput,
  accessibilityViolations,
} from './browser_harness.mjs';

const DOCS = join(env.STACKRUN_EXAMPLES, '../docs');
const GUIDES = { 'help-tutorial': 'tutorial.md', 'help-idioms': 'idioms.md', 'help-guide': 'language.md' };
// What the guides may become: nothing else, whatever their Markdown holds.
const ALLOWED = ['H3', 'H4', 'H5', 'H6', 'P', 'PRE', 'CODE', 'STRONG', 'SPAN', 'UL', 'OL', 'LI',
  'TABLE', 'THEAD', 'TBODY', 'TR', 'TH', 'TD', 'FIGURE', 'FIGCAPTION', 'BUTTON', 'IMG'];

async function openHelp(page) {
  await page.click('#help-button');
  await page.waitForSelector('#help[data-guides=ready]', WAIT);
}

/// The whole run as the output panel shows it, for a program that writes |body|.
function completed(body) {
  return `Executing code.txt\n\n${body}\n\nExecution complete.\n>`;
}

function program(page) {
  return page.evaluate(() => window.stackrunPlayground.program());
}

test('the help shows the guides without comments, in the page\'s own words, with one instruction table', async () => {
  const page = await openPage();
  await openHelp(page);
  const text = await page.$eval('#help', (help) => help.textContent);
  for (const left of ['<!--', '-->', 'page: leave out', 'page: show', 'Open in the playground',
    'stackrun hi.txt', 'Ctrl-C']) {
    assert.ok(!text.includes(left), left);
  }
  for (const own of ['Open it and press Run', 'Pause (F8) stops it',
    'The help\'s Instructions section, above, lists every instruction']) {
    assert.ok(text.includes(own), own);
  }
  const instructionTables = await page.$$eval('#help table', (tables) => tables.filter((table) =>
    [...table.querySelectorAll('th, td')].some((cell) => cell.textContent === '+')).length);
  assert.equal(instructionTables, 1);
  for (const id of Object.keys(GUIDES)) {
    const tags = await page.$$eval(`#${id} *`, (nodes) => [...new Set(nodes.map((n) => n.tagName))]);
    assert.deepEqual(tags.filter((tag) => !ALLOWED.includes(tag)), [], id);
  }
  await closePage(page);
});

test('programs, input, output and expected output are labelled and drawn apart, with no empty box', async () => {
  const page = await openPage();
  await openHelp(page);
  const kinds = await page.$$eval('#help figure.block', (figures) => {
    const seen = {};
    for (const figure of figures) {
      const kind = figure.className.replace('block ', '');
      const style = getComputedStyle(figure);
      seen[kind] = seen[kind] || {
        label: figure.querySelector('.block-label').textContent,
        look: `${style.backgroundColor} ${style.borderLeftColor} ${style.borderTopStyle}`,
      };
    }
    return seen;
  });
  const labels = { program: /^Program/, input: /^Input/, output: /^Output$/, expected: /^Expected output$/ };
  for (const [kind, label] of Object.entries(labels)) {
    assert.match(kinds[kind].label, label, kind);
  }
  const looks = Object.keys(labels).map((kind) => kinds[kind].look);
  assert.equal(new Set(looks).size, looks.length, looks.join(' / '));
  // Every box holds text; the output block of a program that writes nothing says so in words.
  assert.deepEqual(await page.$$eval('#help pre', (pres) => pres.filter((pre) => pre.textContent === '').length), 0);
  assert.deepEqual(await page.$$eval('#help figure.block', (figures) =>
    figures.filter((f) => !f.querySelector('pre') && !f.querySelector('.nothing')).length), 0);
  assert.ok(await page.$eval('#help-guide', (guide) =>
    [...guide.querySelectorAll('figure.output .nothing')].length === 1));
  // One program box, with its Open button, for every program of the three guides.
  for (const [id, file] of Object.entries(GUIDES)) {
    const marked = readFileSync(join(DOCS, file), 'utf8').split('\n')
      .filter((line) => /^```stackrun\b/.test(line)).length;
    const shown = await page.$$eval(`#${id} figure.program`, (figures) =>
      figures.filter((f) => f.querySelector('figcaption button')?.textContent === 'Open').length);
    assert.equal(shown, marked, file);
  }
  await closePage(page);
});

test('the pictures of the machine show in the help, served with the site', async () => {
  const page = await openPage();
  await openHelp(page);
  const marked = [...readFileSync(join(DOCS, 'tutorial.md'), 'utf8').matchAll(/^!\[[^\]]+\]\((pictures\/[^)]+)\)$/gm)]
    .map((m) => m[1]);
  assert.ok(marked.length >= 5);
  await page.$$eval('#help-tutorial img', (images) => images.forEach((img) => img.scrollIntoView()));
  await page.waitForFunction(() => [...document.querySelectorAll('#help-tutorial img')]
    .every((img) => img.complete), WAIT);
  const shown = await page.$$eval('#help-tutorial img', (images) => images.map((img) =>
    ({ src: img.getAttribute('src'), width: img.naturalWidth, alt: img.alt })));
  assert.deepEqual(shown.map((s) => s.src), marked);
  for (const picture of shown) {
    assert.ok(picture.width > 0, picture.src);
    assert.ok(picture.alt.length > 0, picture.src);
  }
  await closePage(page);
});

test('the guides in the help pass axe-core in both colour schemes, and fit a phone with 40 px targets', async () => {
  for (const dark of [false, true]) {
    const page = await openPage('', { dark });
    await openHelp(page);
    assert.deepEqual(await accessibilityViolations(page), [], dark ? 'dark' : 'light');
    await closePage(page);
  }
  const page = await openPage('', { viewport: PHONE });
  await openHelp(page);
  const layout = await page.evaluate(() => ({
    width: document.getElementById('help').scrollWidth,
    small: [...document.querySelectorAll('#help button')]
      .map((node) => ({ text: node.textContent, height: node.getBoundingClientRect().height }))
      .filter((target) => target.height < 40),
  }));
  assert.ok(layout.width <= PHONE.width, `the help is ${layout.width} px wide`);
  assert.deepEqual(layout.small, []);
  await closePage(page);
});

/// The figures of |selector|, each with what it and the blocks beside it hold: {handle, label,
/// text, input (the input block right after it), output (the output block after that),
/// inputBefore (an input block two elements before it), buttons}.
async function figures(page, selector) {
  const handles = await page.$$(selector);
  return Promise.all(handles.map(async (handle) => ({
    handle,
    ...await handle.evaluate((figure) => {
      const text = (node) => (node && node.querySelector('pre') ? node.querySelector('pre').textContent : '');
      const is = (node, kind) => Boolean(node && node.classList.contains(kind));
      const next = figure.nextElementSibling;
      const after = is(next, 'input') ? next.nextElementSibling : next;
      const before = figure.previousElementSibling?.previousElementSibling;
      return {
        label: figure.querySelector('.block-label').textContent,
        text: text(figure),
        input: is(next, 'input') ? text(next) : '',
        output: is(after, 'output') ? text(after) : null,
        inputBefore: is(before, 'input') ? text(before) : null,
        buttons: [...figure.querySelectorAll('button')].map((b) => b.textContent),
      };
    }),
  })));
}

async function click(figure, name) {
  assert.ok(figure.buttons.includes(name), `${figure.label}: no ${name} button`);
  await figure.handle.evaluate((node, label) => [...node.querySelectorAll('button')]
    .find((b) => b.textContent === label).click(), name);
}

/// The output that the block `expected NAME` of the tutorial asks for.
function expectedOf(name) {
  const lines = readFileSync(join(DOCS, 'tutorial.md'), 'utf8').split('\n');
  const start = lines.indexOf(`\`\`\`expected ${name}`);
  assert.ok(start >= 0, name);
  return lines.slice(start + 1, lines.indexOf('```', start + 1)).join('\n');
}

test('Open puts a program of the guide and its input into the editor, and it runs as the guide says', async () => {
  // A context of its own: no work kept from other tests, which Open would ask about replacing.
  const context = await newContext();
  const page = await openPage('', { context });
  await openHelp(page);
  // The program of the tutorial that reads a digit: its input block follows it.
  const digit = (await figures(page, '#help-tutorial figure.program')).find((f) => f.input !== '');
  await digit.handle.evaluate((figure) => figure.scrollIntoView());
  const where = await page.$eval('#help', (help) => help.scrollTop);
  assert.ok(where > 0);
  await click(digit, 'Open');
  await page.waitForSelector('#help', { hidden: true, ...WAIT });
  // A block's text ends with a line feed, which its box does not show; the input gets the Enter
  // of the final prompt.
  await page.waitForFunction((text) => window.stackrunPlayground.program() === text, WAIT,
    `${digit.text}\n`);
  assert.equal(await page.$eval('#input', (box) => box.value), `${digit.input}\n\n`);
  await page.click('#run');
  await page.waitForSelector('body[data-phase=ended]', WAIT);
  assert.equal(await shownOutput(page), completed(digit.output));
  // Open closed the help; it opens again where it was.
  await page.click('#help-button');
  assert.equal(await page.$eval('#help', (help) => help.scrollTop), where);
  // A program of the idiom card that calls a ready table gets the table and *ret appended.
  const dec = readFileSync(join(env.STACKRUN_EXAMPLES, 'tables/dec.txt'), 'utf8');
  const calling = (await figures(page, '#help-idioms figure.program'))
    .find((f) => f.label.endsWith('(calls the tables dec)'));
  await click(calling, 'Open');
  await page.waitForFunction((text) => window.stackrunPlayground.program() === text, WAIT,
    `${calling.text}\n${dec}*ret\n`);
  await page.click('#run');
  await page.waitForSelector('body[data-phase=ended]', WAIT);
  assert.equal(await shownOutput(page), completed(calling.output));
  await closePage(page);
  await context.close();
});

test('an exercise says whether the run wrote what it asks for', async () => {
  const context = await newContext();
  const page = await openPage('', { context });
  await openHelp(page);
  const solution = readFileSync(join(DOCS, 'exercises/letters.txt'), 'utf8');
  const expected = expectedOf('letters');
  const exercise = (await figures(page, '#help-tutorial figure.expected[data-exercise=letters]'))[0];
  assert.equal(exercise.text, expected);
  await click(exercise, 'Start');
  await page.waitForSelector('#exercise[data-result=waiting]', WAIT);
  assert.equal(await page.$eval('#input', (box) => box.value), `${exercise.inputBefore}\n\n`);
  assert.match(await program(page), /^\| Exercise: lower-case letters: your program here \|/);

  await page.evaluate((text) => window.stackrunPlayground.setProgram(text), solution);
  await page.click('#run');
  await page.waitForSelector('#exercise[data-result=match]', WAIT);
  assert.match(await page.$eval('#exercise', (box) => box.textContent), /matches/);

  await page.evaluate(() => window.stackrunPlayground.setProgram('79.6e.'));
  await page.click('#run');
  await page.waitForSelector('#exercise[data-result=mismatch]', WAIT);
  assert.ok((await page.$eval('#exercise', (box) => box.textContent))
    .includes(`Expected “${expected}”, your run wrote “yn”`));
  assert.deepEqual(await accessibilityViolations(page), []);
  await page.click('#exercise-stop');
  assert.equal(await page.$eval('#exercise', (box) => box.hidden), true);
  await closePage(page);
  await context.close();
});

test('what a guide holds is shown as text: no HTML of it becomes markup', async () => {
  const page = await newPageIn(session.browser.defaultBrowserContext());
  page.errors = [];
  page.foreign = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.setBypassServiceWorker(true);
  await page.setRequestInterception(true);
  const hostile = [
    '# <img src=x onerror="window.hacked=1">',
    '<script>window.hacked = 1</script>',
    '<!-- page: show',
    'Shown <b>bold</b> <img src=x onerror="window.hacked=1">',
    '-->',
    '![a picture elsewhere](http://example.invalid/x.svg)',
    '![a picture with a script](javascript:alert(1))',
    '```stackrun',
    '</pre><img src=x onerror="window.hacked=1">',
    '```',
    '```output',
    'x',
    '```',
  ].join('\n');
  page.on('request', (request) => {
    if (request.url().endsWith('/tutorial.md')) {
      request.respond({ status: 200, contentType: 'text/markdown', body: hostile });
    } else if (request.url().startsWith(session.base)) {
      request.continue();
    } else {
      page.foreign.push(request.url());
      request.abort();
    }
  });
  await page.goto(session.base);
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  await openHelp(page);
  const shown = await page.$eval('#help-tutorial', (guide) => ({
    text: guide.textContent,
    images: guide.querySelectorAll('img').length,
    tags: [...new Set([...guide.querySelectorAll('*')].map((n) => n.tagName))],
    hacked: window.hacked === 1,
  }));
  assert.equal(shown.hacked, false);
  assert.equal(shown.images, 0);
  assert.deepEqual(shown.tags.filter((tag) => !ALLOWED.includes(tag)), []);
  for (const literal of ['<img src=x onerror="window.hacked=1">', '<script>window.hacked = 1</script>',
    'Shown <b>bold</b>', '</pre><img', 'a picture elsewhere', 'a picture with a script']) {
    assert.ok(shown.text.includes(literal), literal);
  }
  await closePage(page);
});
