// The page's engine in headless Chromium: its speed from the click, first run after loading and
// warm, with and without a breakpoint that is never hit (measured and reported, not asserted),
// and a run that uses up memory, which ends as the command line ends it.
// Environment: STACKRUN_SITE (the built site), STACKRUN_CHROMIUM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WAIT, openPage, closePage, setProgram, dataset, cursorAt } from './browser_harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

/// The countdown workload behind a jump over one `_` (position 6), where a breakpoint that is
/// never hit can stand.
function countdown() {
  const dir = mkdtempSync(join(tmpdir(), 'stackrun-engine-'));
  spawnSync('python3', [join(here, '../../bench/make_workloads.py'), dir]);
  return `01^skp_*skp${readFileSync(join(dir, 'countdown.txt'), 'latin1')}`;
}
const UNHIT = 6;

/// Clicks Run and waits for the end: the instructions per second from the click to the moment
/// the page shows the end, both on the page's clock (the driver's own delays left out), and
/// the figure the page shows.
async function timedRun(page) {
  const shownAtClick = await page.evaluate(() => {
    window.timing = {};
    const observer = new MutationObserver(() => {
      if (document.body.dataset.phase !== 'ended') return;
      window.timing.end = performance.now();
      observer.disconnect();
    });
    observer.observe(document.body, { attributes: true, attributeFilter: ['data-phase'] });
    window.timing.click = performance.now();
    document.getElementById('run').click();
    return document.body.dataset.phase;
  });
  // The view of the last run goes with the click: its end is not taken for this run's.
  assert.notEqual(shownAtClick, 'ended');
  await page.waitForFunction(() => window.timing.end !== undefined, { timeout: 300000 });
  const { click, end } = await page.evaluate(() => window.timing);
  const { steps, rate } = await dataset(page);
  return { measured: Number(steps) / ((end - click) / 1000), shown: Number(rate) };
}

function mega(rate) {
  return `${(rate / 1e6).toFixed(0)} M/s`;
}

test('countdown from the click: first run after loading, warm, and with a breakpoint never hit',
  async (t) => {
    const program = countdown();
    const page = await openPage();
    await setProgram(page, program, '\n');
    // As a person would: not in the moment the page shows, while the engine still warms up.
    await page.waitForSelector('body[data-engine=warm]', WAIT);
    const first = await timedRun(page);
    const warm = await timedRun(page);
    await cursorAt(page, UNHIT);
    await page.keyboard.press('F9');
    const withBreakpoint = await timedRun(page);
    assert.equal((await dataset(page)).breakpoint === 'yes', false);
    // Reset starts another worker, which takes the engine the page compiled once.
    await page.click('#reset');
    await page.waitForSelector('body[data-engine=warm]', WAIT);
    const afterReset = await timedRun(page);
    t.diagnostic(`countdown from the click: first run ${mega(first.measured)} (the page shows ` +
      `${mega(first.shown)}), warm ${mega(warm.measured)} (shows ${mega(warm.shown)}), with a ` +
      `breakpoint never hit ${mega(withBreakpoint.measured)} (shows ${mega(withBreakpoint.shown)}), ` +
      `first after Reset ${mega(afterReset.measured)}; warm over first ` +
      `${(warm.measured / first.measured).toFixed(2)}`);
    await closePage(page);
  });

test('a stack that uses up memory ends the run with the command line\'s error and status', async () => {
  const page = await openPage();
  await setProgram(page, `*abc${'+'.repeat(64)}01^abc`, '\n');
  await page.click('#run');
  await page.waitForSelector('body[data-phase=ended]', { timeout: 120000 });
  assert.match(await page.$eval('#status', (s) => s.textContent), /ended with status 255$/);
  // The place is the instruction that asked for more: one of the `+`, at 1:5 to 1:68.
  const [, column, at] = (await page.$eval('#position', (p) => p.textContent))
    .match(/^1:(\d+) \(@(\d+)\), where memory ran out$/);
  assert.ok(Number(at) >= 4 && Number(at) < 68 && Number(column) === Number(at) + 1, at);
  const text = await page.$eval('#output', (output) => output.textContent);
  assert.match(text, /Error: out of memory$/);
  assert.notEqual((await dataset(page)).engine, 'failed');
  assert.equal(await page.$eval('#message', (box) => box.hidden || !/failed/.test(box.textContent)),
    true);
  // The engine goes on: the next run runs.
  await setProgram(page, '48.', '\n');
  await page.click('#run');
  await page.waitForFunction(() => document.body.dataset.phase === 'ended' &&
    document.querySelector('#output').textContent.includes('H'), WAIT);
  await closePage(page);
});
