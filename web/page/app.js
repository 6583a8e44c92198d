// The playground page: the controls, the worker that runs the engine, and the rules between
// them. What runs is what the editor shows: after an edit the machine is marked as the old
// text's, and Step or Continue start the edited program from its beginning. Everything the
// program, its input or a shared link holds is shown as text.
import {
  createEditor, setText, markCurrent, breakpointPositions, selectPlaces, selectRange, setReadOnly,
  completing,
} from './editor.js';
import { offsetInLine, positionAt } from './source.js';
import { instructionLength } from './lexicon.js';
import { encodeShare, decodeShare } from './share.js';
import { createOutput } from './output.js';
import { renderMachine, renderEmpty, renderLabels, setStatus } from './machine_view.js';
import { bytesText } from './bytes.js';
import { showHelp } from './help.js';
import { loadKept, keep, keepNow, keepPending } from './storage.js';
import { ask } from './analysis.js';
import { renderProblems } from './problems.js';
import { withBytes } from './hex_output.js';
import { connectStacks, receiveStackRows } from './stack_view.js';
import { connectStats, renderStats, clearStats, statsOpen } from './stats.js';
import { readParameters, withoutProgram, applyTheme, THEMES } from './embed.js';
import { attachInputHistory } from './input_history.js';
import { createHistory } from './history.js';

const $ = (id) => document.getElementById(id);
/// Longer addresses than this do not open in every browser: such a program goes as a file.
const LINK_LIMIT = 2000000;

let worker = null;
let toWorker = null;       // what waits for the worker until it has the compiled engine
let loaded = false;        // the worker holds a session of a run
let loadedText = '';       // the source that session was loaded from
let loadedFindings = [];   // the analysis of that source, for the error lines of its run
let stale = false;         // the editor's text is no longer loadedText
let dead = false;          // the engine failed; Run or Reset start another
let labels = [];
const labelBreaks = new Set();
let phase = 'empty';
let running = false;
let resumeAfterInput = false;
let examples = [];
let shownExample = null;   // the example whose text the editor holds unedited, or null
let keeping = true;        // edits are kept in local storage
let settingText = false;   // the page, not the person, is changing the text
/// The link the editor's program came from (a fragment, without '#'): the one the person shared
/// or opened. Kept with the work, so that opening that link again over later edits asks first.
let linkedFrom = null;
/// The program and input the address holds as a link while the editor still holds them, or null.
let inAddress = null;

/// What the address's parameters ask for (embed.js): applied before anything is shown.
const parameters = readParameters(location.search);
applyTheme(parameters.theme);
/// The person may not edit program and input, and nothing is kept in storage.
const readOnly = parameters.readonly;

const editor = createEditor($('editor'), {
  onEdit, onBreakpoints: sendBreakpoints, run, noDefinition,
  onProblems: (problems) => renderProblems(problems, (p) => selectRange(editor, p.from, p.to)),
});
const output = withBytes(createOutput($('output'), linkError), showMessage);
const historyControls = createHistory({
  post,
  resume: (motion) => resume(performance.now(), motion),
  machine: () => ({ running, dead, loaded, stale }),
  cursor: () => positionAt(editor.state.doc.toString(), editor.state.selection.main.head),
  say: showMessage,
});

// ---- Messages ----

function showMessage(text, isError, extra) {
  const box = $('message');
  $('message-text').replaceChildren(text, ...(extra ? [' ', extra] : []));
  box.classList.toggle('error', Boolean(isError));
  box.hidden = !text;
}

/// A banner tells of one moment: Reset, another program and a new Run end what it said.
function clearMessage() {
  $('message').hidden = true;
  $('message-text').replaceChildren();
}

$('message-close').addEventListener('click', clearMessage);

function noDefinition(name) {
  showMessage(name === null
    ? 'Go to definition (F12) works on a label name: the three characters after ^ or *.'
    : `No label "${name}" is defined: there is no definition to go to.`, false);
}

// ---- The worker ----

/// The engine compiled once for every worker of the page: a worker started by Reset, or by Run
/// while a run goes on, takes the code the browser has compiled and optimized already. Null
/// when it cannot be compiled here; each worker then loads the engine itself.
const compiledEngine = WebAssembly.compileStreaming(fetch('engine.wasm')).catch(() => null);

function startWorker() {
  if (worker) worker.terminate();
  // A worker ended here may still deliver what it sent or met before, and ending it while it
  // loads engine.js fails that load with an error event of its own: only the current worker
  // speaks for the engine.
  const started = new Worker('worker.js');
  worker = started;
  // The compiled engine is the first message the worker takes; what is posted before it waits.
  const queue = [];
  toWorker = queue;
  compiledEngine.then((module) => {
    started.postMessage({ type: 'module', module });
    for (const message of queue) started.postMessage(message);
    if (toWorker === queue) toWorker = null;
  });
  started.onmessage = (event) => {
    if (worker === started) receive(event.data);
  };
  started.onerror = (event) => {
    event.preventDefault();
    if (worker === started) engineFailed(event.message || 'the engine stopped');
  };
  loaded = false;
  dead = false;
  phase = 'empty';
  running = false;
  labels = [];
  setStale(false);
  delete document.body.dataset.engine;
  renderLabels(labels, labelBreaks, toggleLabel);
}

/// |at|: when the page asked, on the clock the workers share, from which the engine measures
/// the speed it reports.
function post(message) {
  if (!worker) return;
  const stamped = { ...message, at: performance.timeOrigin + performance.now() };
  if (toWorker) toWorker.push(stamped);
  else worker.postMessage(stamped);
}

function speed() {
  return Number($('speed').value);
}

/// The instructions a run may execute, -1 for no limit: the step limit field, empty for none.
function stepLimit() {
  const limit = $('step-limit').valueAsNumber;
  return Number.isSafeInteger(limit) && limit >= 0 ? limit : -1;
}

function inputText() {
  const text = $('input').value;
  return text === '' || text.endsWith('\n') ? text : `${text}\n`;
}

function breakpoints() {
  return {
    positions: breakpointPositions(editor),
    labels: labels.filter((label) => labelBreaks.has(label.name)).map((label) => label.position),
  };
}

/// A machine of the old text takes no breakpoints of the new one: they go with the next load.
function sendBreakpoints() {
  if (loaded && !stale) post({ type: 'breakpoints', breakpoints: breakpoints() });
}

function toggleLabel(name, on) {
  if (on) labelBreaks.add(name);
  else labelBreaks.delete(name);
  sendBreakpoints();
}

/// Loads the editor's text; the view of the last run goes at once, so that nothing of it is
/// taken for the new one's.
function load() {
  if (!worker || dead) startWorker();
  output.clear();
  renderEmpty();
  loadedText = editor.state.doc.toString();
  loadedFindings = [];
  lastSteps = 0;
  const text = loadedText;
  ask('analyze', { text }).then((result) => {
    if (text === loadedText) loadedFindings = result.findings;
  }).catch(() => {});
  post({ type: 'load', source: loadedText, input: inputText(), name: 'code.txt',
         breakpoints: breakpoints(), stepLimit: stepLimit(), count: statsOpen() });
  loaded = true;
  phase = 'running';
  setStale(false);
}

/// Loads the edited text in place of a machine of the old one; says so.
function reloadIfStale() {
  if (!loaded || !stale) return false;
  load();
  showMessage('Started the edited program from its beginning: the machine held the text ' +
              'before your edit.', false);
  return true;
}

// The speed the page shows runs from the click that started the run at full speed to the state
// that reaches the page, as the person who clicked sees it; the worker's own figure leaves out
// what it takes to start the run and to bring its end to the page.
let clicked = null;
let lastSteps = 0;

function fromTheClick(state) {
  const steps = state.steps - (clicked ? clicked.steps : 0);
  const seconds = clicked ? (performance.now() - clicked.at) / 1000 : 0;
  if (state.rate > 0 && seconds > 0) state.rate = steps / seconds;
  lastSteps = state.steps;
}

function run() {
  const at = performance.now();
  clearMessage();
  // A worker busy with a slice takes no message until it ends; a new one starts at once.
  if (running) startWorker();
  load();
  resume(at);
}

function step() {
  if (running || dead) return;
  if (!reloadIfStale() && (!loaded || phase === 'ended')) load();
  resumeAfterInput = false;
  post({ type: 'step', steps: 1 });
}

/// Runs on from where the run stands, or from the start of a new run as Step does, until the
/// worker stops: Continue, or |motion| (a message that starts a motion forward).
function resume(at = performance.now(), motion = null) {
  if (running || dead) return;
  if (!reloadIfStale() && (!loaded || phase === 'ended')) load();
  resumeAfterInput = !motion;
  running = true;
  clicked = { at, steps: lastSteps };
  post({ ...(motion || { type: 'continue' }), rate: speed() });
  renderControls();
}

function pause() {
  resumeAfterInput = false;
  if (running) post({ type: 'pause' });
}

function reset() {
  clearMessage();
  // A worker that never ran anything is as good as a new one, and already warm.
  if (!worker || loaded || running || dead) startWorker();
  else phase = 'empty';
  output.clear();
  markCurrent(editor, null);
  leaveAsk();
  renderEmpty();
  clearStats();
  renderControls();
}

function engineFailed(text) {
  if (worker) worker.terminate();
  worker = null;
  loaded = false;
  running = false;
  dead = true;
  phase = 'ended';
  output.flush();
  document.body.dataset.engine = 'failed';
  document.body.dataset.running = 'no';
  document.body.dataset.phase = 'failed';
  setStatus('the engine stopped', 'failed');
  leaveAsk();
  showMessage(`The engine failed: ${text}. Run starts the program again in a new engine.`, true);
  renderControls();
}

function receive(message) {
  switch (message.type) {
    case 'loaded':
      labels = message.labels;
      renderLabels(labels, labelBreaks, toggleLabel);
      break;
    case 'state':
      phase = message.phase;
      running = message.running;
      fromTheClick(message);
      if (message.output.rebuilt) output.clear();
      output.addPieces(message.output);
      if (!running) output.flush();
      renderMachine(message);
      renderStats(message);
      historyControls.render(message);
      renderPosition(message);
      renderAsk(message);
      renderControls();
      break;
    case 'stackRows':
      receiveStackRows(message);
      break;
    case 'warm':
      document.body.dataset.engine = 'warm';
      break;
    case 'failed':
      engineFailed(message.message);
      break;
    default:
      break;
  }
}

// ---- What the page shows of the run ----

function setStale(on) {
  stale = on;
  $('stale').hidden = !on;
  $('machine').classList.toggle('stale', on);
  document.body.dataset.stale = on ? 'yes' : 'no';
  if (on) markCurrent(editor, null);
}

function renderPosition(state) {
  if (stale || state.phase === 'ended' || state.phase === 'atPrompt' || state.anchor < 0 ||
      state.line > editor.state.doc.lines) {
    markCurrent(editor, null);
    return;
  }
  const line = editor.state.doc.line(state.line);
  const from = line.from + offsetInLine(line.text, state.column);
  const first = String.fromCharCode(state.instruction[0]);
  const second = String.fromCharCode(state.instruction[1]);
  const to = Math.min(line.to, from + instructionLength(first, second));
  if (from < to) markCurrent(editor, { from, to }, !state.running);
}

let focusBeforeAsk = null;  // what had the focus before the question took it

function renderAsk(state) {
  const asking = !state.running && (state.phase === 'needInput' || state.phase === 'atPrompt');
  const box = $('ask');
  if (asking && box.hidden) {
    $('ask-label').textContent = state.phase === 'needInput'
      ? 'The program reads a line:' : 'The final prompt waits for a line (Enter):';
    box.hidden = false;
    focusBeforeAsk = document.activeElement;
    // Scrolled no further than it takes to show the line, so that the output above stays.
    $('ask-line').focus({ preventScroll: true });
    box.scrollIntoView({ block: 'nearest' });
  }
  if (!asking) leaveAsk();
}

/// Hides the question; the focus it held goes back where it was before, or to the output.
function leaveAsk() {
  const box = $('ask');
  const held = box.contains(document.activeElement);
  box.hidden = true;
  if (!held) return;
  const back = focusBeforeAsk;
  focusBeforeAsk = null;
  const usable = back && back.isConnected && back !== document.body && !box.contains(back) &&
                 !back.disabled;
  (usable ? back : $('output')).focus({ preventScroll: true });
}

function renderControls() {
  $('pause').disabled = !running;
  $('continue').disabled = running || dead || (loaded && !stale && phase === 'ended');
  $('step').disabled = running || dead;
  historyControls.renderControls();
}

/// A button that selects |length| UTF-16 units from unit |column| (from 0) of line |number| (from
/// 1); it names the column in characters, as the engine and the editor count them.
function placeLink(number, column, length) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'error-link';
  const characters = [...editor.state.doc.line(number).text.slice(0, column)].length;
  button.textContent = `line ${number}, column ${characters + 1}`;
  button.title = 'Show the place in the editor';
  button.addEventListener('click', () => selectPlaces(editor, [number - 1, column],
                                                      [number - 1, column + length]));
  return button;
}

/// A button beside an error line that shows the instruction that wrote it (|report.place|, as
/// the run gives it: line from 1, column in characters from 1) or, for a line of the loading,
/// where the analysis finds its cause (the finding of the same code).
function linkError(report) {
  const { place, code } = report;
  if (place && place.line >= 1 && place.line <= editor.state.doc.lines) {
    const { text } = editor.state.doc.line(place.line);
    const column = offsetInLine(text, place.column);
    return placeLink(place.line, column, instructionLength(text[column], text[column + 1]));
  }
  const finding = loadedFindings.find((f) => f.code === code);
  if (!finding) return null;
  const [number, column] = finding.from;
  return placeLink(number + 1, column, finding.to[0] === number ? finding.to[1] - column : 0);
}

// ---- Input typed while the program waits ----

function answer(message) {
  leaveAsk();
  post(message);
  if (resumeAfterInput) {
    running = true;
    post({ type: 'continue', rate: speed() });
    renderControls();
  }
}

const typedLines = attachInputHistory($('ask-line'));

$('ask').addEventListener('submit', (event) => {
  event.preventDefault();
  const line = $('ask-line').value;
  $('ask-line').value = '';
  typedLines.sent(line);
  // The engine's thread shows the line in the output where it was typed, going back included.
  answer({ type: 'input', text: `${line}\n`, typed: true });
});

$('ask-end').addEventListener('click', () => answer({ type: 'closeInput' }));

// ---- The text: kept, examples, shared links ----

function kept() {
  return { program: editor.state.doc.toString(), input: $('input').value, example: shownExample,
           from: linkedFrom };
}

/// The plain page address: a link that no longer holds what the editor holds goes from the
/// address, so that a reload opens the work kept since, not the older text.
function forgetAddress() {
  inAddress = null;
  const search = withoutProgram(location.search);
  if (location.hash || search !== location.search) {
    window.history.replaceState(null, '', location.pathname + search);
  }
}

/// Whether edits are kept in storage now: never on a read-only page.
function keepingWork() {
  return keeping && !readOnly;
}

function onEdit() {
  if (!settingText) keeping = true;
  if (keepingWork()) keep(kept);
  const text = editor.state.doc;
  if (inAddress && (inAddress.program.length !== text.length ||
                    inAddress.program !== text.toString() || inAddress.input !== $('input').value)) {
    forgetAddress();
  }
  if (shownExample && text.toString() !== exampleNamed(shownExample)?.text) {
    shownExample = null;
    $('examples').value = '';
  }
  if (loaded) setStale(text.length !== loadedText.length || text.toString() !== loadedText);
}

$('input').addEventListener('input', () => onEdit());
// The last edits wait a moment before they are kept; a tab closed or hidden keeps them at once.
window.addEventListener('pagehide', keepPending);
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') keepPending();
});

function edited() {
  const text = editor.state.doc.toString();
  return text !== '' && !shownExample && examples.every((example) => example.text !== text);
}

function exampleNamed(file) {
  return examples.find((example) => example.file === file);
}

function setProgram(text, input) {
  reset();
  settingText = true;
  setText(editor, text);
  settingText = false;
  if (input !== undefined) $('input').value = input;
}

function showExample(example) {
  setProgram(example.text, example.input);
  shownExample = example.file;
  linkedFrom = null;
  $('examples').value = example.file;
  keeping = true;
  onEdit();
}

function fillExamples(list) {
  examples = list;
  const select = $('examples');
  const groups = new Map();
  for (const example of list) {
    const option = document.createElement('option');
    option.value = example.file;
    option.textContent = example.title || example.file;
    if (!example.group) {
      select.append(option);
      continue;
    }
    if (!groups.has(example.group)) {
      const group = document.createElement('optgroup');
      group.label = example.group;
      groups.set(example.group, group);
      select.append(group);
    }
    groups.get(example.group).append(option);
  }
  // Arrow keys on the closed menu move through it; Enter opens what it shows, and leaving the
  // menu without Enter puts it back. A choice from the open list is made at once.
  let browsing = false;
  select.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      browsing = false;
      event.preventDefault();
      choose();
    } else if (!event.altKey && /^(Arrow|Page|Home$|End$|[^ ]$)/u.test(event.key)) browsing = true;
  });
  select.addEventListener('blur', () => {
    if (browsing) select.value = shownExample || '';
    browsing = false;
  });
  select.addEventListener('change', () => {
    if (!browsing) choose();
  });
  function choose() {
    const chosen = exampleNamed(select.value);
    if (!chosen || chosen.file === shownExample) return;
    if (edited() && !window.confirm(`Replace your edited program with ${chosen.title || chosen.file}?`)) {
      select.value = shownExample || '';
      return;
    }
    showExample(chosen);
  }
}

/// Opens |shared| (program and input) from the address, |from| naming it as its shared link
/// does. Work kept since this same program was shared or opened here is newer: it goes only
/// when the person says so (a read-only page replaces nothing kept). False when refused.
/// |opened| and |openedOver| say what happened, over kept work for the second (null: nothing).
function openFromAddress(shared, from, asked, opened, openedOver) {
  keepPending();  // edits that wait for their moment are kept work too
  const kept = loadKept();
  const differs = kept && (kept.program !== shared.program || kept.input !== shared.input);
  if (differs && kept.from === from && !asked && !readOnly &&
      !window.confirm('The address holds an older version of your program: the work kept here ' +
                      'was edited after this link was made. Open the older version in its place?')) {
    forgetAddress();
    return false;
  }
  // The work kept in this browser stays kept until this program is edited.
  keeping = false;
  inAddress = null;
  setProgram(shared.program, shared.input);
  shownExample = null;
  $('examples').value = '';
  linkedFrom = from;
  inAddress = shared;
  const said = differs ? openedOver : opened;
  if (said) showMessage(said, false);
  return true;
}

const STAYS_KEPT = readOnly ? 'which stays kept' : 'which stays kept until you edit this program';

/// Opens the program of the link in the address (see openFromAddress). False when the address
/// holds no link that opens. |say(text, isError)| tells what is wrong with a link.
function openSharedLink(asked = false, say = showMessage) {
  const fragment = location.hash.slice(1);
  if (!fragment) return false;
  let shared;
  try {
    shared = decodeShare(fragment);
  } catch (error) {
    say(`This shared link cannot be opened: ${error.message}. The editor is yours to use.`, true);
    return false;
  }
  return openFromAddress(shared, fragment, asked, 'Opened the program and input of a shared link.',
    `Opened the program and input of a shared link in place of your kept work, ${STAYS_KEPT}.`);
}

/// Opens the program and input of the address's parameters, as a shared link of them opens.
function openParameters() {
  if (parameters.program === null) return false;
  const shared = { program: parameters.program, input: parameters.input ?? '' };
  return openFromAddress(shared, encodeShare(shared.program, shared.input), false, null,
    `Showing the program given in the address in place of your kept work, ${STAYS_KEPT}.`);
}

function download(text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  link.download = 'program.txt';
  link.textContent = 'Download the program';
  return link;
}

$('share').addEventListener('click', () => {
  const program = editor.state.doc.toString();
  const fragment = encodeShare(program, $('input').value);
  const link = `${location.href.split('#')[0]}#${fragment}`;
  if (link.length > LINK_LIMIT) {
    showMessage(`The program is too large for a link (${link.length.toLocaleString('en-US')} ` +
                'characters; browsers open up to about 2 million). Share it as a file:', true,
                download(program));
    return;
  }
  window.history.replaceState(null, '', `#${fragment}`);
  inAddress = { program, input: $('input').value };
  linkedFrom = fragment;
  if (keepingWork()) keepNow(kept);
  if (navigator.clipboard) navigator.clipboard.writeText(link).catch(() => {});
  showMessage(`The address now holds the program and its input (${link.length.toLocaleString('en-US')} ` +
              'characters); copy it from the address bar to share.', false);
});

// A program from a file: UTF-8 text, as the editor holds it.
$('open').addEventListener('click', () => $('open-file').click());
$('open-file').addEventListener('change', async () => {
  const chooser = $('open-file');
  const [file] = chooser.files;
  chooser.value = '';
  if (!file) return;
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(await file.arrayBuffer());
  } catch {
    showMessage(`${file.name} cannot be opened: it is not UTF-8 text, and the editor holds text.`,
                true);
    return;
  }
  if (edited() && !window.confirm(`Replace your edited program with ${file.name}?`)) return;
  setProgram(text);
  shownExample = null;
  linkedFrom = null;
  $('examples').value = '';
  keeping = true;
  onEdit();
  showMessage(`Opened ${file.name} (${bytesText(file.size)}).`, false);
});

window.addEventListener('hashchange', () => {
  if (!location.hash) return;
  if (!edited()) openSharedLink();
  else if (window.confirm('Replace your edited program with the shared one?')) openSharedLink(true);
  else forgetAddress();
});

// A program that the help opens (help.js), with its input. One the help opened before and that
// is still unedited is replaced without asking.
let openedFromHelp = null;
document.addEventListener('stackrun-open', ({ detail }) => {
  if (readOnly) {
    showMessage('This page is read-only: its program stays as it is.', false);
    return;
  }
  const text = editor.state.doc.toString();
  if (edited() && text !== openedFromHelp &&
      !window.confirm(`Replace your edited program with ${detail.title}?`)) return;
  setProgram(detail.program, detail.input);
  openedFromHelp = detail.program;
  shownExample = null;
  $('examples').value = '';
  keeping = true;
  onEdit();
  showMessage(`Opened ${detail.title} from the help, with its input.`, false);
});

// ---- Controls and keys ----

$('run').addEventListener('click', run);
$('step').addEventListener('click', step);
$('continue').addEventListener('click', () => resume());
$('pause').addEventListener('click', pause);
$('reset').addEventListener('click', reset);
$('help-button').addEventListener('click', () => showHelp());
$('help-close').addEventListener('click', () => showHelp(false));
$('speed').addEventListener('change', () => {
  if (running) post({ type: 'speed', rate: speed() });
});

// The keys of the run work anywhere in the page; the editor takes its own first.
document.addEventListener('keydown', (event) => {
  if (event.defaultPrevented || event.altKey) return;
  const key = `${event.ctrlKey || event.metaKey ? 'Mod-' : ''}${event.key}`;
  if (historyControls.key(event)) event.preventDefault();
  else if (key === 'Mod-Enter') run();
  else if (key === 'F10') step();
  else if (key === 'F8') (running ? pause : resume)();
  else if (key === 'Escape' && !$('help').hidden) showHelp(false);
  else return;
  event.preventDefault();
});

// For the browser tests, and for anyone at the console: the editor's text.
window.stackrunPlayground = {
  setProgram: (text) => setText(editor, text),
  program: () => editor.state.doc.toString(),
  selection: () => ({ from: editor.state.selection.main.from, to: editor.state.selection.main.to }),
  coordsAt: (pos) => editor.coordsAtPos(pos),
  completing: () => completing(editor),
  select: (anchor, head) => editor.dispatch({ selection: { anchor, head } }),
};

startWorker();
connectStacks(post);
connectStats(post);
renderEmpty();
clearStats();
renderControls();
if (readOnly) {
  setReadOnly(editor, true);
  $('input').readOnly = true;
  $('examples').disabled = true;
  $('open').disabled = true;
  document.body.dataset.readonly = 'yes';
}

/// The service worker keeps the site for when the network is gone; the page works without it.
function keepSiteOffline() {
  if (!('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then(() => {
    if (navigator.serviceWorker.controller) document.body.dataset.offline = 'ready';
    else {
      navigator.serviceWorker.addEventListener('controllerchange', () => {
        document.body.dataset.offline = 'ready';
      }, { once: true });
    }
  }).catch(() => {});
}

async function start() {
  keepSiteOffline();
  // What goes wrong is said once the editor holds its program, which clears the banners.
  const notices = [];
  const say = (text, isError) => notices.push([text, isError]);
  try {
    const response = await fetch('examples.json');
    fillExamples(await response.json());
  } catch (error) {
    say(`The examples could not be read: ${error.message}`, true);
  }
  if (parameters.unknownTheme !== null) {
    say(`The address asks for a theme the page does not have (${parameters.unknownTheme}); ` +
        `it has ${THEMES.join(', ')}. The page follows the system's.`, true);
  }
  const opened = openSharedLink(false, say) || openParameters();
  if (!opened) {
    const kept = loadKept();
    const example = kept && kept.example ? exampleNamed(kept.example) : null;
    if (kept && (kept.program !== '' || kept.input !== '')) {
      setProgram(kept.program, kept.input);
      linkedFrom = kept.from || null;
      if (example && example.text === kept.program) {
        shownExample = example.file;
        $('examples').value = example.file;
      }
    } else {
      const hello = exampleNamed('hello.txt');
      if (hello) showExample(hello);
    }
  }
  if (notices.length > 0) showMessage(...notices.at(-1));
  document.body.dataset.ready = 'yes';
  if (opened && parameters.autorun) run();
}
start();
