// What the page tests share: the site served on a free port, one headless Chromium, and pages
// that may load nothing from elsewhere and may throw nothing.
// Environment: STACKRUN_SITE (the built site), STACKRUN_CHROMIUM.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

export const env = process.env;
export const WAIT = { timeout: 30000 };
export const DESKTOP = { width: 1400, height: 900 };
export const PHONE = { width: 390, height: 844, isMobile: true, hasTouch: true };

export const session = { server: null, browser: null, base: '' };

before(async () => {
  session.server = await serve(env.STACKRUN_SITE, 0);
  session.base = `http://127.0.0.1:${session.server.address().port}/`;
  session.browser = await puppeteer.launch({
    executablePath: env.STACKRUN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${mkdtempSync(join(tmpdir(), 'stackrun-chromium-'))}`],
  });
});

after(async () => {
  if (session.browser) await session.browser.close();
  if (session.server) session.server.close();
});

/// Tabs being closed: a new one is asked for once they are gone.
const closing = new Set();

/// A new tab of |context|. On a loaded machine Chromium may answer the creation of a target with
/// "Session with given id not found" while a tab closed just before is still going away: the
/// tab is asked for once the tabs being closed are gone, and then again, with growing pauses.
export async function newPageIn(context) {
  await Promise.all(closing);
  for (let attempt = 1; ; ++attempt) {
    try {
      return await context.newPage();
    } catch (error) {
      const transient = /Session with given id not found|Target closed|Protocol error \(Target\./;
      if (attempt >= 8 || !transient.test(String(error))) throw error;
      await new Promise((resolve) => setTimeout(resolve, 200 * 2 ** Math.min(attempt, 5)));
    }
  }
}

/// Closes |page| and waits until the browser has let its target go.
export async function closeTab(page) {
  const target = page.target();
  const browser = page.browser();
  const gone = new Promise((resolve) => {
    const watch = (destroyed) => {
      if (destroyed !== target) return;
      browser.off('targetdestroyed', watch);
      resolve();
    };
    browser.on('targetdestroyed', watch);
  });
  const closed = page.close().then(() => gone);
  closing.add(closed);
  try {
    await closed;
  } finally {
    closing.delete(closed);
  }
}

/// A page of the site at |fragment|; |options|: viewport, dark (the dark colour scheme),
/// context (a browser context of its own, so that its storage starts empty), base (the
/// address of another server of the site).
export async function openPage(fragment = '', options = {}) {
  const context = options.context || session.browser.defaultBrowserContext();
  const page = await newPageIn(context);
  await page.setViewport(options.viewport || { width: 1280, height: 900 });
  if (options.dark) await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('dialog', (dialog) => (page.onDialog ? page.onDialog(dialog) : dialog.dismiss()));
  // Nothing may come from anywhere but the site.
  page.foreign = [];
  const base = options.base || session.base;
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(base) && !url.startsWith('data:') && !url.startsWith('blob:')) {
      page.foreign.push(url);
    }
  });
  await page.goto(base + fragment);
  await page.waitForSelector('body[data-ready=yes]', WAIT);
  return page;
}

export async function closePage(page) {
  assert.deepEqual(page.errors, []);
  assert.deepEqual(page.foreign, []);
  await closeTab(page);
}

/// What the page keeps in local storage, once it holds |program|.
export function keptProgram(page, program) {
  return page.waitForFunction((text) => {
    const kept = JSON.parse(localStorage.getItem('stackrun.playground.v1') || 'null');
    return kept && kept.program === text;
  }, WAIT, program);
}

/// A fresh browser context: its own storage, closed with closeContext.
export function newContext() {
  return session.browser.createBrowserContext();
}

export async function setProgram(page, program, input) {
  await page.evaluate((text) => window.stackrunPlayground.setProgram(text), program);
  await page.$eval('#input', (box, text) => { box.value = text; }, input);
}

/// The console as the page shows it: the interpreter's lines and the program's bytes, without
/// the lines typed into the page.
export function shownOutput(page) {
  return page.$$eval('#output span.program, #output span.interpreter',
    (spans) => spans.map((span) => span.textContent).join(''));
}

/// Places the editor's cursor before character |offset| of the program's first line.
export async function cursorAt(page, offset) {
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('Home');
  await page.keyboard.up('Control');
  for (let i = 0; i < offset; ++i) await page.keyboard.press('ArrowRight');
}

export function dataset(page) {
  return page.$eval('body', (body) => ({ ...body.dataset }));
}

export function stepsAre(page, count) {
  return page.waitForFunction((n) => document.body.dataset.steps === String(n), WAIT, count);
}

/// axe-core's violations on the page as it stands, as lines that say what and where.
export async function accessibilityViolations(page) {
  const require = createRequire(import.meta.url);
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.flatMap((violation) => violation.nodes.map((node) =>
      `${violation.id}: ${node.target.join(' ')}: ${node.failureSummary.replace(/\s+/g, ' ')}`));
  });
}

/// The bytes of the hex view's rows: each row's hex digits read back.
export function hexViewBytes(page) {
  return page.$$eval('#output-hex-view .hex-row', (rows) => rows.flatMap((row) =>
    row.textContent.slice(10, 10 + 49).trim().split(/\s+/).filter(Boolean)
      .map((digits) => parseInt(digits, 16))));
}
