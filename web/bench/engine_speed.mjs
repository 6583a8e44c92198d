// The page's engine against the native binary on one program. Each site's engine
// (SITE/engine.wasm, as build-web/site holds it) is loaded into this process, or with
// --chromium into a worker of a headless Chromium, and run as the page's worker runs it: in
// slices of a step budget kept near 25 ms each. The rounds alternate between the engines and
// the native binary, one run each, so that all see the same load; the native binary's run is
// its time on PROGRAM less its time on an empty program.
//   node web/bench/engine_speed.mjs [--native BINARY] [--chromium BROWSER] [--rounds N]
//        [--count] PROGRAM SITE...
// With --count the engines count the instructions by kind as the page's open statistics panel
// has them counted (the plain loop with a counting observer).
// Prints, in million executed instructions per second, each engine's first run after loading
// and the median and 90th percentile of its warm runs, by the processor time used (user and
// system, which the load of other processes changes less than the clock; not in Chromium) and
// by the clock, with their ratios to the native binary's.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
let native = null;
let chromium = null;
let rounds = 9;
let count = false;
while (args[0]?.startsWith('--')) {
  const option = args.shift();
  if (option === '--native') native = args.shift();
  else if (option === '--chromium') chromium = args.shift();
  else if (option === '--rounds') rounds = Number(args.shift());
  else if (option === '--count') count = true;
  else throw new Error(`unknown option ${option}`);
}
const [programPath, ...sites] = args;
if (!programPath || sites.length === 0) {
  console.error('usage: node engine_speed.mjs [--native BINARY] [--chromium BROWSER] ' +
    '[--rounds N] [--count] PROGRAM SITE...');
  process.exit(2);
}
const source = readFileSync(programPath);
const scratch = mkdtempSync(join(tmpdir(), 'engine-speed-'));

/// One run from the load to the end, in slices as the worker's full speed makes them (see
/// web/page/worker.js). Self-contained: the Chromium worker gets it as text. |slices| keeps
/// the slice size from run to run; |cpuUsage| is node's process.cpuUsage, or null; |count|:
/// counting the instructions by kind.
function timedRun(engine, source, name, slices, cpuUsage, count) {
  const SLICE_MS = 25;
  const RUNNING = 1;  // the session's phase while it has steps to run
  const place = (bytes) => {
    const pointer = engine._malloc(Math.max(1, bytes.length));
    engine.HEAPU8.set(bytes, pointer);
    return pointer;
  };
  if (engine._sr_count) engine._sr_count(count ? 1 : 0);  // builds from before counting have none
  const sourcePointer = place(source);
  const namePointer = place(name);
  engine._sr_load(sourcePointer, source.length, namePointer, name.length);
  engine._free(sourcePointer);
  engine._free(namePointer);
  const started = performance.now();
  const cpuStarted = cpuUsage ? cpuUsage() : null;
  let phase = RUNNING;
  while (phase === RUNNING) {
    const sliceStarted = performance.now();
    phase = engine._sr_run(slices.steps);
    // An engine built before the run's history had the page take its output after each slice;
    // a later one keeps it in the history's log.
    if (engine._sr_take_output) engine._sr_take_output();
    const took = performance.now() - sliceStarted;
    if (took < SLICE_MS / 2) slices.steps = Math.min(slices.steps * 2, 2 ** 30);
    else if (took > SLICE_MS * 2) slices.steps = Math.max(1000, Math.floor(slices.steps / 2));
  }
  const cpu = cpuStarted ? cpuUsage(cpuStarted) : null;
  return {
    steps: engine._sr_steps(),
    seconds: (performance.now() - started) / 1000,
    cpuSeconds: cpu ? (cpu.user + cpu.system) / 1e6 : null,
  };
}

/// The engines in this process. Each is built for a worker: it asks where it was loaded from,
/// and is handed its bytes.
async function engineRunsInNode() {
  const name = Buffer.from(basename(programPath));
  const engines = [];
  for (const site of sites) {
    globalThis.self = { location: { href: pathToFileURL(resolve(site, 'engine.js')).href } };
    const createEngine = createRequire(import.meta.url)(resolve(site, 'engine.js'));
    engines.push(await createEngine({ wasmBinary: readFileSync(join(site, 'engine.wasm')) }));
  }
  const slices = engines.map(() => ({ steps: 20000 }));
  return {
    run: async (i) => timedRun(engines[i], source, name, slices[i], process.cpuUsage, count),
    close: async () => {},
  };
}

/// The engines in one worker of a page of a headless Chromium, served from a scratch folder.
async function engineRunsInChromium() {
  const here = dirname(fileURLToPath(import.meta.url));
  const web = join(here, '..');
  const { serve } = await import(pathToFileURL(join(web, 'serve.mjs')).href);
  const require = createRequire(join(web, 'package.json'));
  const puppeteer = require('puppeteer-core');
  const root = join(scratch, 'site');
  sites.forEach((site, i) => {
    mkdirSync(join(root, `e${i}`), { recursive: true });
    for (const file of ['engine.js', 'engine.wasm']) copyFileSync(join(site, file), join(root, `e${i}`, file));
  });
  writeFileSync(join(root, 'index.html'), '<!doctype html><title>engine speed</title>');
  writeFileSync(join(root, 'bench_worker.js'), `
${timedRun}
const factories = [];
for (let i = 0; i < ${sites.length}; ++i) {
  importScripts('e' + i + '/engine.js');
  factories.push(self.createEngine);
}
const ready = Promise.all(factories.map((create, i) =>
  create({ locateFile: (file) => 'e' + i + '/' + file })));
const slices = factories.map(() => ({ steps: 20000 }));
onmessage = async ({ data }) => {
  const engines = await ready;
  const source = new Uint8Array(data.source);
  const name = new TextEncoder().encode(data.name);
  postMessage(timedRun(engines[data.engine], source, name, slices[data.engine], null, ${count}));
};`);
  const server = await serve(root, 0);
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      `--user-data-dir=${join(scratch, 'profile')}`],
  });
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.evaluate(() => {
    window.bench = new Worker('bench_worker.js');
  });
  const bytes = [...source];
  return {
    run: (i) => page.evaluate((engine, sourceBytes, name) => new Promise((done) => {
      window.bench.onmessage = ({ data }) => done(data);
      window.bench.postMessage({ engine, source: new Uint8Array(sourceBytes).buffer, name });
    }), i, bytes, basename(programPath)),
    close: async () => {
      await browser.close();
      server.close();
    },
  };
}

/// The clock's and the processor's seconds of one native run; output and status left aside.
function nativeTimes(program) {
  const script = 'TIMEFORMAT="%3R %3U %3S"; time "$0" "$1" </dev/null >/dev/null 2>&1';
  const { stderr } = spawnSync('bash', ['-c', script, native, program], { encoding: 'utf8' });
  const [wall, user, system] = stderr.trim().split(/\s+/).slice(-3).map(Number);
  return { seconds: wall, cpuSeconds: user + system };
}

const rate = (steps, seconds) => steps / seconds / 1e6;
function summary(runs) {
  const at = (values, q) => values[Math.min(values.length - 1, Math.floor(values.length * q))];
  const clock = runs.map((r) => rate(r.steps, r.seconds)).sort((a, b) => a - b);
  if (runs[0].cpuSeconds === null) return { cpu: NaN, cpu90: NaN, clock: at(clock, 0.5) };
  const cpu = runs.map((r) => rate(r.steps, r.cpuSeconds)).sort((a, b) => a - b);
  return { cpu: at(cpu, 0.5), cpu90: at(cpu, 0.9), clock: at(clock, 0.5) };
}
const fixed = (value) => value.toFixed(1).padStart(6);
const ratio = (a, b) => (a / b).toFixed(3);

console.log(`load before: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
const runner = chromium ? await engineRunsInChromium() : await engineRunsInNode();
const empty = join(scratch, 'empty.txt');
writeFileSync(empty, '');
const firstRuns = [];
const warmRuns = sites.map(() => []);
const nativeRuns = [];
let steps = 0;
for (let round = 0; round <= rounds; ++round) {
  for (let i = 0; i < sites.length; ++i) {
    const run = await runner.run(i);
    steps = run.steps;
    if (round === 0) firstRuns.push(run);
    else warmRuns[i].push(run);
    if (native && round > 0) {
      const base = nativeTimes(empty);
      const whole = nativeTimes(programPath);
      nativeRuns.push({
        steps, seconds: whole.seconds - base.seconds, cpuSeconds: whole.cpuSeconds - base.cpuSeconds,
      });
    }
  }
}
await runner.close();
console.log(`program ${programPath}: ${steps} executed instructions, ${rounds} warm runs of each ` +
  `engine in ${chromium ? 'Chromium' : 'node'}; M/s by processor time (median, 90th percentile) ` +
  'and by the clock (median)');
const reference = native ? summary(nativeRuns) : null;
if (reference) {
  console.log(`native ${native}: ${fixed(reference.cpu)} ${fixed(reference.cpu90)} | clock ` +
    `${fixed(reference.clock)} (${nativeRuns.length} runs)`);
}
sites.forEach((site, i) => {
  const warm = summary(warmRuns[i]);
  const first = firstRuns[i];
  let line = `${site}: first ${fixed(rate(first.steps, first.cpuSeconds ?? first.seconds))} | ` +
    `warm ${fixed(warm.cpu)} ${fixed(warm.cpu90)} | clock ${fixed(warm.clock)}`;
  if (reference) {
    line += ` | ratio ${ratio(warm.cpu, reference.cpu)} ${ratio(warm.cpu90, reference.cpu90)}` +
      ` | clock ${ratio(warm.clock, reference.clock)}`;
  }
  console.log(line);
});
console.log(`load after: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
