// The engine's thread. It owns one session of the WebAssembly core and runs it in slices of
// steps, so that messages (pause, input, breakpoints) are taken between slices; the page
// resets by ending this worker and starting another.
//
// Its first message from the page is {type: 'module', module}: the engine as the page compiled it
// once for all its workers (a WebAssembly.Module, whose code the browser shares between them,
// optimized as it is), or null, and the worker loads engine.wasm itself.
//
// What it tells the page:
// - {type: 'ready'} once the engine is loaded, {type: 'warm'} after the warm-up;
// - {type: 'loaded', labels, codeLength} after a load;
// - {type: 'state', phase, running, steps, status, atBreakpoint, outOfMemory, rate, ...} after
//   slices and commands. A run that ran out of memory ends like the command line: phase
//   'ended', status 255, outOfMemory true, and the error piece "Error: out of memory" in its
//   output; the engine stays usable for the next load. A run that spent the stepLimit of its
//   load ends as the command line's step limit ends one: phase 'ended', status 124,
//   outOfSteps true. counts: see counts(). rate is the instructions per second from the click
//   that started the run (the message's |at|) to the last slice. firstStep and lastStep bound
//   the run's history; after going back, output.rebuilt says that the output pieces are the
//   panel's whole text as of the step, and historyStart that going back stopped where the
//   history starts;
// - {type: 'stackRows', which, from, bytes, generation} when the page asks for rows of a stack
//   ({type: 'stack', which, from, count, generation}: rows counted from the top);
// - {type: 'failed', message} when the engine itself cannot go on.
/* global importScripts, createEngine */

/// Now on the clock that the page and every worker share.
function clock() {
  return performance.timeOrigin + performance.now();
}

importScripts('engine.js');

const Phase = { empty: 0, running: 1, needInput: 2, atPrompt: 3, ended: 4 };
const PHASE_NAMES = ['empty', 'running', 'needInput', 'atPrompt', 'ended'];
/// How much of each stack, and of the output of one slice, a state message carries.
const STACK_SHOWN = 256;
const OUTPUT_KEPT = 1 << 20;
/// The page links the last 20 error lines it shows; a flood of them goes as text.
const PLACED_LINES = 32;
/// A slice at full speed aims at this many milliseconds; progress goes out this often.
const SLICE_MS = 25;
const REPORT_MS = 100;

let engine = null;
const encoder = new TextEncoder();
let mode = 'idle';  // 'idle', 'full' or 'paced'
let pacedRate = 0;  // steps per second while paced
let sliceSteps = 20000;
let lastReport = 0;
let generation = 0;  // a new run or a pause makes the scheduled slices of the old one stale
let startedAt = 0;   // on clock(): the click that started the run at full speed
let startSteps = 0;  // the session's steps then
let endedAt = 0;     // the end of its last slice
let justLoaded = false;  // nothing has run since the last load
let shownEnd = 0;        // the offset in the run's output up to which the page has it
/// The lines typed into the page while the run waited, each at the offset in the run's output
/// where it was typed, in that order; shown: the page has it. After going back the output as of
/// the step holds the lines typed before its end, so that a transcript reads the same going
/// back and forward again.
let typed = [];
/// The kind of a typed line's piece: after the engine's kinds of output bytes (OutputKind).
const TYPED_KIND = 4;

/// Runs a callback soon without the 4 ms clamp of nested timers.
const channel = new MessageChannel();
let soon = null;
channel.port1.onmessage = () => {
  const callback = soon;
  soon = null;
  if (callback) callback();
};
function runSoon(callback) {
  soon = callback;
  channel.port2.postMessage(0);
}

function withBytes(bytes, use) {
  const pointer = engine._malloc(Math.max(1, bytes.length));
  engine.HEAPU8.set(bytes, pointer);
  try {
    return use(pointer, bytes.length);
  } finally {
    engine._free(pointer);
  }
}

function copyStack(pointer, size) {
  const shown = Math.min(size, STACK_SHOWN);
  // Top first.
  return engine.HEAPU8.slice(pointer + size - shown, pointer + size).reverse();
}

/// The finding code of each kind of error line, in the engine's order (sr_report_kind).
const ERROR_CODES = ['unclosed-comment', 'undefined-label', 'invalid-operand', 'swap-refused',
                     'too-deep'];

/// The last PLACED_LINES of the run's error lines in the output, from |start| on: where each
/// begins and ends in the kept bytes, its kind, and the line and column of the instruction it
/// belongs to (none for a line of the loading).
function takeReports(start) {
  const reports = [];
  for (let i = engine._sr_report_count() - 1; i >= 0 && reports.length < PLACED_LINES; --i) {
    const offset = engine._sr_report_offset(i) - start;
    if (offset < 0) break;
    const place = engine._sr_report_place(i);
    const report = { code: ERROR_CODES[engine._sr_report_kind(i)] };
    if (place >= 0) report.place = { line: engine._sr_line(place), column: engine._sr_column(place) };
    reports.push({ from: offset, to: offset + engine._sr_report_size(i), report });
  }
  return reports.reverse();
}

/// The output since the last call, in pieces of one kind each; an error line of the run is a
/// piece of its own, with its report (its kind and the place of its instruction). When the run
/// has gone back before what the page has, the output as of its step (rebuilt).
function takeOutput() {
  const end = engine._sr_output_end();
  const rebuilt = end < shownEnd;
  const shown = rebuilt ? 0 : shownEnd;
  const start = Math.max(shown, end - OUTPUT_KEPT, engine._sr_output_start());
  shownEnd = end;
  if (start === end) return { pieces: [], dropped: 0, rebuilt };
  const held = engine._sr_output_start();
  const bytes = engine.HEAPU8.slice(engine._sr_output() + start - held,
                                    engine._sr_output() + end - held);
  const kinds = engine.HEAPU8.subarray(engine._sr_output_kinds() + start - held,
                                       engine._sr_output_kinds() + end - held);
  const reports = takeReports(start);
  const pieces = [];
  let from = 0;
  let report = 0;
  const cut = (to) => {
    if (to === from) return;
    const piece = { kind: kinds[from], bytes: bytes.slice(from, to) };
    if (report < reports.length && reports[report].from === from) piece.report = reports[report++].report;
    pieces.push(piece);
    from = to;
  };
  for (let i = 1; i <= bytes.length; ++i) {
    const next = reports[report];
    if (next && i === (next.from === from ? next.to : next.from)) cut(i);
    else if (i === bytes.length || kinds[i] !== kinds[from]) cut(i);
  }
  return { pieces: withTyped(pieces, start, end, rebuilt), dropped: rebuilt ? 0 : start - shown,
           rebuilt };
}

/// The bytes |from| to |to| of |piece|; its report goes with its first bytes.
function part(piece, from, to) {
  const bytes = piece.bytes.slice(from, to);
  return from === 0 && piece.report ? { kind: piece.kind, bytes, report: piece.report }
    : { kind: piece.kind, bytes };
}

/// The piece of a typed line: a copy, since a message hands its pieces' buffers over.
function typedPiece(line) {
  return { kind: TYPED_KIND, bytes: line.bytes.slice() };
}

/// |pieces|, the output from |start| to |end|, with the typed lines the page lacks that were
/// typed at offsets up to |end| placed where they were typed, within a piece where need be.
/// |rebuilt|: the page has none.
function withTyped(pieces, start, end, rebuilt) {
  if (rebuilt) for (const line of typed) line.shown = false;
  const due = typed.filter((line) => !line.shown && line.offset <= end);
  if (due.length === 0) return pieces;
  for (const line of due) line.shown = true;
  // A line typed before the oldest output the page is sent has gone with that output.
  const lines = due.filter((line) => line.offset >= start);
  const placed = [];
  let offset = start;
  let next = 0;
  for (const piece of pieces) {
    let from = 0;
    for (; next < lines.length && lines[next].offset < offset + piece.bytes.length; ++next) {
      const at = lines[next].offset - offset;
      if (at > from) placed.push(part(piece, from, at));
      placed.push(typedPiece(lines[next]));
      from = at;
    }
    placed.push(from === 0 ? piece : part(piece, from, piece.bytes.length));
    offset += piece.bytes.length;
  }
  for (; next < lines.length; ++next) placed.push(typedPiece(lines[next]));
  return placed;
}

function state(phase) {
  const codeLength = engine._sr_code_length();
  const ip = engine._sr_ip();
  const code = engine._sr_code();
  const depth = engine._sr_run_depth();
  const runs = [];
  for (let i = 0; i < Math.min(depth, 8); ++i) {
    runs.push({ end: engine._sr_run_end(i), resume: engine._sr_run_resume(i) });
  }
  const anchor = engine._sr_program_place(ip);
  return {
    type: 'state',
    phase: PHASE_NAMES[phase],
    running: mode !== 'idle',
    steps: engine._sr_steps(),
    status: engine._sr_status(),
    atBreakpoint: engine._sr_at_breakpoint() !== 0,
    ip,
    codeLength,
    anchor,
    line: anchor >= 0 ? engine._sr_line(anchor) : 0,
    column: anchor >= 0 ? engine._sr_column(anchor) : 0,
    instruction: engine.HEAPU8.slice(code + anchor, code + anchor + 4),
    primary: copyStack(engine._sr_primary(), engine._sr_primary_size()),
    primarySize: engine._sr_primary_size(),
    secondary: copyStack(engine._sr_secondary(), engine._sr_secondary_size()),
    secondarySize: engine._sr_secondary_size(),
    tail: engine.HEAPU8.slice(code + codeLength, code + codeLength + 18),
    runDepth: depth,
    runs,
    outOfMemory: engine._sr_out_of_memory() !== 0,
    outOfSteps: engine._sr_out_of_steps() !== 0,
    counts: counts(),
    firstStep: engine._sr_first_step(),
    lastStep: engine._sr_last_step(),
    output: takeOutput(),
    rate: rate(),
  };
}

const decoder = new TextDecoder();

function text(pointer, size) {
  return decoder.decode(engine.HEAPU8.subarray(pointer, pointer + size));
}

/// What the session has counted while counting (see stats.js), or null: the steps counted from
/// step |from|, the instructions of each kind that ran, the deepest nesting and stacks.
function counts() {
  if (!engine._sr_counting()) return null;
  const kinds = [];
  for (let op = 0; op < engine._sr_op_kinds(); ++op) {
    const count = engine._sr_op_count(op);
    if (count > 0) {
      kinds.push({ name: text(engine._sr_op_name(op), engine._sr_op_name_size(op)),
                   form: text(engine._sr_op_form(op), engine._sr_op_form_size(op)), count });
    }
  }
  return {
    from: engine._sr_counted_from(),
    steps: engine._sr_counted_steps(),
    kinds,
    deepestRuns: engine._sr_deepest_runs(),
    deepestPrimary: engine._sr_deepest_primary(),
    deepestSecondary: engine._sr_deepest_secondary(),
  };
}

/// Rows |from| to |from + count| of a stack, counted from its top, top first.
function stackRows({ which, from, count, generation }) {
  if (!loadedOnce) return;
  const primary = which === 'primary';
  const pointer = primary ? engine._sr_primary() : engine._sr_secondary();
  const size = primary ? engine._sr_primary_size() : engine._sr_secondary_size();
  const to = Math.min(size, from + count);
  if (from >= to) return;
  const bytes = engine.HEAPU8.slice(pointer + size - to, pointer + size - from).reverse();
  postMessage({ type: 'stackRows', which, from, bytes, generation }, [bytes.buffer]);
}

/// Instructions per second from the click to the end of the last slice at full speed; too short
/// a time says nothing.
function rate() {
  const ms = endedAt - startedAt;
  return startedAt > 0 && ms >= 50 ? ((engine._sr_steps() - startSteps) / ms) * 1000 : 0;
}

/// Sends the state, with |extra| fields that tell how the page got there.
function report(phase, extra = {}) {
  const message = { ...state(phase), ...extra };
  postMessage(message, [message.primary.buffer, message.secondary.buffer,
    ...message.output.pieces.map((piece) => piece.bytes.buffer)]);
  lastReport = performance.now();
}

let loadedOnce = false;  // the session holds a program the page loaded

function load(message) {
  engine._sr_step_limit(message.stepLimit ?? -1);
  engine._sr_count(message.count ? 1 : 0);
  loadedOnce = true;
  const name = encoder.encode(message.name || 'code.txt');
  const source = encoder.encode(message.source);
  withBytes(name, (namePointer, nameSize) =>
    withBytes(source, (pointer, size) => engine._sr_load(pointer, size, namePointer, nameSize)));
  if (message.input) addInput(message.input);
  setBreakpoints(message.breakpoints);
  const labels = [];
  for (let i = 0; i < engine._sr_label_count(); ++i) {
    const name = engine._sr_label_name(i);
    const position = engine._sr_label_position(i);
    labels.push({
      name: String.fromCharCode(name & 255, (name >> 8) & 255, (name >> 16) & 255),
      position,
      line: engine._sr_line(position),
      column: engine._sr_column(position),
    });
  }
  postMessage({ type: 'loaded', labels, codeLength: engine._sr_code_length() });
  shownEnd = 0;
  typed = [];
  startedAt = message.at || clock();
  startSteps = 0;
  endedAt = 0;
  justLoaded = true;
}

/// Input for the run; |shown|: a line typed into the page, shown in the output where it was typed.
function addInput(text, shown) {
  const bytes = encoder.encode(text);
  if (shown) typed.push({ offset: engine._sr_output_end(), bytes, shown: false });
  withBytes(bytes, (pointer, size) => engine._sr_input(pointer, size));
}

function setBreakpoints(breakpoints) {
  engine._sr_clear_breakpoints();
  if (!breakpoints) return;
  for (const position of breakpoints.positions || []) engine._sr_breakpoint(position, 1);
  for (const position of breakpoints.labels || []) engine._sr_label_breakpoint(position, 1);
}

/// Runs |steps| at most; stops the current mode when the run cannot go on by itself.
function slice(steps) {
  justLoaded = false;
  const phase = engine._sr_run(steps);
  const stopped = phase !== Phase.running || engine._sr_paused() !== 0;
  if (stopped) mode = 'idle';
  return phase;
}

function fullSpeed(current) {
  if (current !== generation || mode !== 'full') return;
  const started = performance.now();
  const phase = slice(sliceSteps);
  const now = performance.now();
  const took = now - started;
  endedAt = clock();
  // Keep each slice near SLICE_MS, whatever the program costs per step.
  if (took < SLICE_MS / 2) sliceSteps = Math.min(sliceSteps * 2, 2 ** 30);
  else if (took > SLICE_MS * 2) sliceSteps = Math.max(1000, Math.floor(sliceSteps / 2));
  if (mode !== 'full' || now - lastReport >= REPORT_MS) report(phase);
  if (mode === 'full') runSoon(() => fullSpeed(current));
}

function paced(current, lastTime, owed) {
  if (current !== generation || mode !== 'paced') return;
  const now = performance.now();
  owed += ((now - lastTime) / 1000) * pacedRate;
  const steps = Math.floor(owed);
  let phase = Phase.running;
  if (steps > 0) {
    owed -= steps;
    phase = slice(steps);
    report(phase);
  }
  if (mode === 'paced') setTimeout(() => paced(current, now, owed), 1000 / 60);
  else if (steps === 0) report(phase);
}

/// The engine's kinds of step (StepKind) by the page's names of motions.
const STEP_KINDS = { step: 0, over: 1, out: 2 };
/// What sr_back answers when going back stopped where the history starts (Landing).
const LANDED_AT_HISTORY_START = 1;

/// Starts a motion forward that the slices carry on: over or out of a command run, or to the
/// instruction at program position |message.position| ('cursor'); false when there is none.
function startMotion(message) {
  if (message.motion === 'cursor') return engine._sr_run_to(message.position) !== 0;
  engine._sr_motion(STEP_KINDS[message.motion]);
  return true;
}

function start(message) {
  generation += 1;
  if (message.rate > 0) {
    mode = 'paced';
    pacedRate = message.rate;
    paced(generation, performance.now(), 1);
  } else {
    mode = 'full';
    lastReport = performance.now();
    // Run measures from its click, which loaded the program; Continue from its own.
    if (!justLoaded) {
      startedAt = message.at || clock();
      startSteps = engine._sr_steps();
    }
    endedAt = 0;
    fullSpeed(generation);
  }
}

function handle(message) {
  switch (message.type) {
    case 'load':
      generation += 1;
      mode = 'idle';
      load(message);
      report(engine._sr_run(0));
      break;
    case 'step':
      generation += 1;
      mode = 'idle';
      engine._sr_end_motion();
      report(slice(message.steps || 1));
      break;
    case 'continue':
      engine._sr_end_motion();
      start(message);
      break;
    case 'pause':
      generation += 1;
      mode = 'idle';
      engine._sr_end_motion();
      report(engine._sr_run(0));
      break;
    case 'motion':
      generation += 1;
      mode = 'idle';
      if (startMotion(message)) start(message);
      else report(engine._sr_phase());
      break;
    case 'back': {
      generation += 1;
      mode = 'idle';
      const landing = message.motion === 'breakpoint' ? engine._sr_reverse_continue()
        : engine._sr_back(STEP_KINDS[message.motion]);
      report(engine._sr_phase(), { historyStart: landing === LANDED_AT_HISTORY_START });
      break;
    }
    case 'goto':
      generation += 1;
      mode = 'idle';
      engine._sr_goto(message.step);
      report(engine._sr_phase());
      break;
    case 'input':
      addInput(message.text, message.typed);
      if (mode === 'idle') report(engine._sr_run(0));
      break;
    case 'closeInput':
      engine._sr_close_input();
      if (mode === 'idle') report(engine._sr_run(0));
      break;
    case 'breakpoints':
      setBreakpoints(message.breakpoints);
      break;
    case 'count':
      engine._sr_count(message.on ? 1 : 0);
      if (mode === 'idle' && loadedOnce) report(engine._sr_run(0));
      break;
    case 'stack':
      stackRows(message);
      break;
    case 'speed':
      if (mode !== 'idle') start(message);
      break;
    default:
      break;
  }
}

const pending = [];
let creating = false;
onmessage = (event) => {
  if (!creating && event.data.type === 'module') {
    creating = true;
    createWith(event.data.module);
    return;
  }
  warming = false;  // the session is the page's from now on
  if (engine) {
    try {
      handle(event.data);
    } catch (error) {
      mode = 'idle';
      postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
    }
  } else {
    pending.push(event.data);
  }
};

/// Runs a loop for a moment before the first real run, in slices that give way to any message:
/// the browser compiles a function with its optimizing compiler once it has run a while, and a
/// call keeps the code it started with, so the first run would otherwise start out slowly.
/// The memory a run's stacks and the checkpoints of its history take is made ready as well:
/// growing the engine's memory and the first touch of each of its pages cost a first run that
/// fills its stacks as much as the run. 128 MB holds the countdown's ten million bytes of stack
/// with the 64 MB its history may keep.
const WARM_UP_MS = 300;
const WARM_MEMORY = 128 << 20;
let warming = false;

function warmUp(started) {
  if (!warming) return;
  engine._sr_run(50000);
  if (performance.now() - started < WARM_UP_MS) {
    runSoon(() => warmUp(started));
  } else {
    warming = false;
    postMessage({ type: 'warm' });
  }
}

/// Grows the engine's memory by WARM_MEMORY and touches it; the allocator keeps it for the runs.
function warmMemory() {
  const pointer = engine._malloc(WARM_MEMORY);
  if (!pointer) return;
  engine.HEAPU8.fill(0, pointer, pointer + WARM_MEMORY);
  engine._free(pointer);
}

function startWarmUp() {
  warmMemory();
  const source = encoder.encode('*abc01^abc');
  withBytes(source, (pointer, size) => engine._sr_load(pointer, size, pointer, 0));
  warming = true;
  warmUp(performance.now());
}

/// Creates the engine from |compiled| (a WebAssembly.Module), or from engine.wasm when null.
function createWith(compiled) {
  createEngine({
    locateFile: (file) => file,
    onAbort: (what) => postMessage({ type: 'failed', message: `the engine stopped (${what})` }),
    ...(compiled ? {
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled),
          (error) => postMessage({ type: 'failed', message: `the engine stopped (${error})` }));
        return {};
      },
    } : {}),
  }).then((module) => {
    engine = module;
    postMessage({ type: 'ready' });
    if (pending.length === 0) startWarmUp();
    for (const message of pending.splice(0)) onmessage({ data: message });
  });
}
