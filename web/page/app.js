// The playground page: the editor, the controls, and the view of the machine that the worker
// reports. Everything the program, its input or a shared link holds is shown as text.
import { EditorState, StateEffect, StateField, RangeSet } from '@codemirror/state';
import {
  EditorView, Decoration, GutterMarker, gutter, keymap, lineNumbers, drawSelection,
  highlightActiveLine, highlightActiveLineGutter,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { stackrunHighlighting } from './highlight.js';
import { walkSource, offsetInLine, instructionLength } from './source.js';
import { encodeShare, decodeShare } from './share.js';

const $ = (id) => document.getElementById(id);
const OUTPUT_LIMIT = 200000;  // characters kept in the output panel
const KIND_CLASSES = ['program', 'interpreter', 'error'];

// ---- Editor: breakpoints and the current instruction ----

const toggleBreakpoint = StateEffect.define();
const clearBreakpoints = StateEffect.define();
const breakpointMark = Decoration.mark({ class: 'cm-breakpoint-line' });

class BreakpointMarker extends GutterMarker {
  toDOM() {
    const dot = document.createElement('span');
    dot.className = 'cm-breakpoint-marker';
    dot.textContent = '●';
    return dot;
  }
}
const breakpointMarker = new BreakpointMarker();

/// Breakpoints sit on single characters of the source and move with edits.
const breakpointField = StateField.define({
  create: () => Decoration.none,
  update(set, transaction) {
    set = set.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (effect.is(clearBreakpoints)) set = Decoration.none;
      if (!effect.is(toggleBreakpoint)) continue;
      const at = effect.value;
      let present = false;
      set.between(at, at + 1, (from) => {
        if (from === at) present = true;
      });
      set = present
        ? set.update({ filter: (from) => from !== at })
        : set.update({ add: [breakpointMark.range(at, at + 1)] });
    }
    return set;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const setCurrent = StateEffect.define();
const currentMark = Decoration.mark({ class: 'cm-current' });
const currentField = StateField.define({
  create: () => Decoration.none,
  update(set, transaction) {
    set = set.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (effect.is(setCurrent)) {
        set = effect.value ? Decoration.set([currentMark.range(effect.value.from, effect.value.to)])
                           : Decoration.none;
      }
    }
    return set;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/// The first character of a line that the loader stores, or -1.
function firstStoredOnLine(state, line) {
  const text = line.text;
  let comment = commentOpenAt(state, line.from);
  for (let i = 0; i < text.length; ++i) {
    const ch = text[i];
    if (ch === '|') comment = !comment;
    else if (!comment && ch !== '\r' && ch !== '\0') return line.from + i;
  }
  return -1;
}

function commentOpenAt(state, offset) {
  let bars = 0;
  const text = state.doc.sliceString(0, offset);
  for (let i = text.indexOf('|'); i >= 0; i = text.indexOf('|', i + 1)) bars += 1;
  return bars % 2 === 1;
}

function toggleAt(view, offset) {
  if (offset < 0 || offset >= view.state.doc.length) return false;
  view.dispatch({ effects: toggleBreakpoint.of(offset) });
  sendBreakpoints();
  return true;
}

const breakpointGutter = gutter({
  class: 'cm-breakpoint-gutter',
  markers: (view) => {
    const markers = [];
    const seen = new Set();
    view.state.field(breakpointField).between(0, view.state.doc.length, (from) => {
      const line = view.state.doc.lineAt(from);
      if (!seen.has(line.from)) {
        seen.add(line.from);
        markers.push(breakpointMarker.range(line.from));
      }
    });
    return RangeSet.of(markers);
  },
  initialSpacer: () => breakpointMarker,
  domEventHandlers: {
    mousedown(view, line) {
      const existing = [];
      view.state.field(breakpointField).between(line.from, line.to, (from) => {
        existing.push(from);
      });
      if (existing.length > 0) {
        view.dispatch({ effects: existing.map((at) => toggleBreakpoint.of(at)) });
        sendBreakpoints();
        return true;
      }
      return toggleAt(view, firstStoredOnLine(view.state, view.state.doc.lineAt(line.from)));
    },
  },
});

const editor = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: '',
    extensions: [
      lineNumbers(), breakpointGutter, highlightActiveLineGutter(), history(), drawSelection(),
      highlightActiveLine(), stackrunHighlighting, breakpointField, currentField,
      keymap.of([
        { key: 'F9', run: (view) => toggleAt(view, view.state.selection.main.head) },
        { key: 'F10', run: () => (step(), true) },
        { key: 'F8', run: () => (resume(), true) },
        { key: 'Mod-Enter', run: () => (run(), true) },
        ...defaultKeymap, ...historyKeymap,
      ]),
      EditorView.contentAttributes.of({ 'aria-label': 'Program' }),
    ],
  }),
});

function setProgram(text) {
  editor.dispatch({
    changes: { from: 0, to: editor.state.doc.length, insert: text },
    effects: [clearBreakpoints.of(null), setCurrent.of(null)],
  });
}

// ---- The worker ----

let worker = null;
let loaded = false;         // the worker holds a session of the current run
let loadedText = '';        // the source that session was loaded from
let labels = [];            // the label definitions of that source
const labelBreaks = new Set();
let phase = 'empty';
let running = false;
let resumeAfterInput = false;
let decoders = [];

function startWorker() {
  if (worker) worker.terminate();
  worker = new Worker('worker.js');
  worker.onmessage = (event) => receive(event.data);
  worker.onerror = (event) => showMessage(`The engine failed: ${event.message}`, true);
  loaded = false;
  phase = 'empty';
  running = false;
  labels = [];
  renderLabels();
}

function post(message) {
  if (worker) worker.postMessage(message);
}

function speed() {
  return Number($('speed').value);
}

function inputText() {
  const text = $('input').value;
  return text === '' || text.endsWith('\n') ? text : `${text}\n`;
}

/// Program positions of the breakpoints: each on its character, or on the next stored one of
/// its line when the loader drops that character.
function breakpointPositions() {
  const offsets = [];
  editor.state.field(breakpointField).between(0, editor.state.doc.length, (from) => {
    offsets.push(from);
  });
  const positions = [];
  if (offsets.length === 0) return positions;
  const text = editor.state.doc.toString();
  let next = 0;
  walkSource(text, (offset, stored, position) => {
    while (next < offsets.length && offsets[next] <= offset) {
      const ch = text[offset];
      if (stored) positions.push(position);
      else if (ch !== '\n' && ch !== '\r') break;  // inside a comment: look further on
      next += 1;
    }
    return next >= offsets.length;
  });
  return positions;
}

function breakpoints() {
  return {
    positions: breakpointPositions(),
    labels: labels.filter((label) => labelBreaks.has(label.name)).map((label) => label.position),
  };
}

function sendBreakpoints() {
  if (loaded) post({ type: 'breakpoints', breakpoints: breakpoints() });
}

function load() {
  if (!worker) startWorker();
  clearOutput();
  loadedText = editor.state.doc.toString();
  post({ type: 'load', source: loadedText, input: inputText(), name: 'code.txt',
         breakpoints: breakpoints() });
  loaded = true;
  phase = 'running';
}

function run() {
  // A worker busy with a slice takes no message until it ends; a new one starts at once.
  if (running) startWorker();
  load();
  resume();
}

function step() {
  if (!loaded || phase === 'ended') load();
  if (running) return;
  resumeAfterInput = false;
  post({ type: 'step', steps: 1 });
}

function resume() {
  if (!loaded || phase === 'ended') load();
  resumeAfterInput = true;
  running = true;
  post({ type: 'continue', rate: speed() });
  renderControls();
}

function pause() {
  resumeAfterInput = false;
  if (running) post({ type: 'pause' });
}

function reset() {
  startWorker();
  clearOutput();
  editor.dispatch({ effects: setCurrent.of(null) });
  renderState(null);
}

function receive(message) {
  switch (message.type) {
    case 'loaded':
      labels = message.labels;
      renderLabels();
      break;
    case 'state':
      phase = message.phase;
      running = message.running;
      appendOutput(message.output);
      renderState(message);
      break;
    case 'warm':
      document.body.dataset.engine = 'warm';
      break;
    case 'failed':
      // The module is spent: the next run starts another worker.
      worker.terminate();
      worker = null;
      loaded = false;
      running = false;
      phase = 'ended';
      showMessage(`The run stopped: ${message.message}. Reset to start again.`, true);
      renderControls();
      break;
    default:
      break;
  }
}

// ---- Rendering ----

function showMessage(text, isError) {
  const box = $('message');
  box.textContent = text;
  box.classList.toggle('error', Boolean(isError));
  box.hidden = !text;
}

function clearOutput() {
  $('output').replaceChildren();
  decoders = KIND_CLASSES.map(() => new TextDecoder('utf-8'));
}

function appendText(kind, text) {
  const output = $('output');
  if (!text) return;
  const last = output.lastChild;
  if (last && last.className === kind) {
    last.textContent += text;
  } else {
    const span = document.createElement('span');
    span.className = kind;
    span.textContent = text;
    output.appendChild(span);
  }
  let total = output.textContent.length;
  while (total > OUTPUT_LIMIT && output.firstChild) {
    const first = output.firstChild;
    const excess = total - OUTPUT_LIMIT;
    if (first.textContent.length <= excess) {
      total -= first.textContent.length;
      first.remove();
    } else {
      first.textContent = first.textContent.slice(excess);
      total -= excess;
    }
  }
}

function appendOutput(output) {
  if (!output) return;
  if (output.dropped > 0) appendText('error', `\n[${output.dropped} bytes of output left out]\n`);
  for (const piece of output.pieces) {
    const kind = KIND_CLASSES[piece.kind] || 'program';
    const text = decoders[piece.kind].decode(piece.bytes, { stream: true });
    appendText(kind, text.replace(/\r\n/g, '\n'));
  }
  const box = $('output');
  box.scrollTop = box.scrollHeight;
}

function byteText(byte) {
  return byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '·';
}

function hex(byte) {
  return byte.toString(16).padStart(2, '0');
}

function renderStack(table, bytes, size, sizeLabel) {
  const rows = [];
  for (let i = 0; i < bytes.length; ++i) {
    const row = document.createElement('tr');
    for (const [text, cls] of [[i === 0 ? 'top' : String(i), 'index'], [hex(bytes[i]), 'hex'],
      [byteText(bytes[i]), 'char'], [String(bytes[i]), 'dec']]) {
      const cell = document.createElement('td');
      cell.className = cls;
      cell.textContent = text;
      row.appendChild(cell);
    }
    rows.push(row);
  }
  table.replaceChildren(...rows);
  sizeLabel.textContent = size > bytes.length ? `${size} bytes, top ${bytes.length} shown`
                                              : `${size} bytes`;
}

function renderTail(state) {
  const cells = [];
  const innermost = state.runs[0];
  for (let i = 0; i < state.tail.length; ++i) {
    const cell = document.createElement('span');
    const at = state.codeLength + i;
    cell.textContent = `${hex(state.tail[i])} ${byteText(state.tail[i])}`;
    cell.title = `tail+${i}`;
    if (innermost && at < innermost.end) cell.classList.add('run');
    if (at === state.ip && state.phase !== 'ended' && state.phase !== 'atPrompt') {
      cell.classList.add('here');
    }
    cells.push(cell);
  }
  $('tail').replaceChildren(...cells);
  $('run-depth').textContent = state.runDepth === 0 ? 'no run under way'
    : `runs under way: ${state.runDepth}; the innermost ends at tail+${innermost.end - state.codeLength}`;
}

const PHASE_TEXT = {
  empty: 'not started',
  running: 'paused',
  needInput: 'waiting for an input line',
  atPrompt: 'waiting at the final prompt',
  ended: 'ended',
};

function renderState(state) {
  const status = $('status');
  document.body.dataset.phase = state ? state.phase : 'empty';
  document.body.dataset.running = state && state.running ? 'yes' : 'no';
  if (!state) {
    status.textContent = 'not started';
    status.className = '';
    $('steps').textContent = '0';
    $('position').textContent = '-';
    $('primary').replaceChildren();
    $('secondary').replaceChildren();
    $('tail').replaceChildren();
    $('run-depth').textContent = '';
    $('rate').textContent = '';
    $('ask').hidden = true;
    renderControls();
    return;
  }
  let text = state.running ? 'running' : PHASE_TEXT[state.phase];
  if (state.atBreakpoint && !state.running) text = 'stopped at a breakpoint';
  if (state.phase === 'ended') text = `ended with status ${state.status}`;
  status.textContent = text;
  status.className = state.running ? 'running'
    : state.phase === 'needInput' || state.phase === 'atPrompt' ? 'waiting'
      : state.phase === 'ended' ? 'ended' : '';
  document.body.dataset.steps = String(state.steps);
  document.body.dataset.breakpoint = state.atBreakpoint && !state.running ? 'yes' : 'no';
  document.body.dataset.rate = String(Math.round(state.rate));
  $('steps').textContent = state.steps.toLocaleString('en-US');
  $('rate').textContent = state.rate > 0
    ? `${(state.rate / 1e6).toFixed(1)} M steps/s at full speed` : '';
  renderStack($('primary'), state.primary, state.primarySize, $('primary-size'));
  renderStack($('secondary'), state.secondary, state.secondarySize, $('secondary-size'));
  renderTail(state);
  renderPosition(state);
  const asking = !state.running && (state.phase === 'needInput' || state.phase === 'atPrompt');
  const ask = $('ask');
  if (asking && ask.hidden) {
    $('ask-label').textContent = state.phase === 'needInput'
      ? 'The program reads a line:' : 'The final prompt waits for a line (Enter):';
    ask.hidden = false;
    $('ask-line').focus();
  }
  if (!asking) ask.hidden = true;
  renderControls();
}

function renderPosition(state) {
  const position = $('position');
  if (state.phase === 'ended' || state.phase === 'atPrompt') {
    position.textContent = 'after the end';
    editor.dispatch({ effects: setCurrent.of(null) });
    return;
  }
  if (state.ip >= state.codeLength) {
    position.textContent = `tail+${state.ip - state.codeLength} (@${state.ip})`;
  } else {
    position.textContent = `${state.line}:${state.column} (@${state.ip})`;
  }
  const stale = editor.state.doc.toString() !== loadedText || state.line > editor.state.doc.lines;
  if (state.anchor < 0 || stale) {
    editor.dispatch({ effects: setCurrent.of(null) });
    return;
  }
  const line = editor.state.doc.line(state.line);
  const from = line.from + offsetInLine(line.text, state.column);
  const first = String.fromCharCode(state.instruction[0]);
  const second = String.fromCharCode(state.instruction[1]);
  const to = Math.min(line.to, from + instructionLength(first, second));
  if (from >= to) return;
  editor.dispatch({ effects: setCurrent.of({ from, to }),
                    scrollIntoView: false });
  if (!state.running) {
    editor.dispatch({ effects: EditorView.scrollIntoView(from, { y: 'nearest' }) });
  }
}

function renderLabels() {
  const items = labels.map((label) => {
    const item = document.createElement('li');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = labelBreaks.has(label.name);
    box.dataset.label = label.name;
    box.addEventListener('change', () => {
      if (box.checked) labelBreaks.add(label.name);
      else labelBreaks.delete(label.name);
      sendBreakpoints();
    });
    const text = document.createElement('label');
    text.append(box, ` *${label.name}  @${label.position} (${label.line}:${label.column})`);
    item.appendChild(text);
    return item;
  });
  $('labels').replaceChildren(...items);
}

function renderControls() {
  const ended = phase === 'ended';
  $('pause').disabled = !running;
  $('continue').disabled = running || (loaded && ended);
  $('step').disabled = running;
}

// ---- Input typed while the program waits ----

$('ask').addEventListener('submit', (event) => {
  event.preventDefault();
  const line = $('ask-line').value;
  $('ask-line').value = '';
  $('ask').hidden = true;
  appendText('typed', `${line}\n`);
  post({ type: 'input', text: `${line}\n` });
  if (resumeAfterInput) {
    running = true;
    post({ type: 'continue', rate: speed() });
  }
});

$('ask-end').addEventListener('click', () => {
  $('ask').hidden = true;
  post({ type: 'closeInput' });
  if (resumeAfterInput) {
    running = true;
    post({ type: 'continue', rate: speed() });
  }
});

// ---- Examples and shared links ----

async function loadExamples() {
  const response = await fetch('examples.json');
  const examples = await response.json();
  const select = $('examples');
  for (const example of examples) {
    const option = document.createElement('option');
    option.value = example.name;
    option.textContent = example.name;
    select.appendChild(option);
  }
  select.addEventListener('change', () => {
    const chosen = examples.find((example) => example.name === select.value);
    if (!chosen) return;
    reset();
    setProgram(chosen.text);
    $('input').value = chosen.name === 'echo.txt' ? 'A\n' : '';
  });
  return examples;
}

function openSharedLink() {
  const fragment = location.hash.slice(1);
  if (!fragment) return false;
  try {
    const shared = decodeShare(fragment);
    reset();
    setProgram(shared.program);
    $('input').value = shared.input;
    showMessage('Opened the program and input of a shared link.', false);
    return true;
  } catch (error) {
    showMessage(`This shared link cannot be opened: ${error.message}. The editor is yours to use.`,
                true);
    return false;
  }
}

$('share').addEventListener('click', () => {
  const fragment = encodeShare(editor.state.doc.toString(), $('input').value);
  window.history.replaceState(null, '', `#${fragment}`);
  const link = location.href;
  if (navigator.clipboard) navigator.clipboard.writeText(link).catch(() => {});
  showMessage(`The address now holds the program and its input (${link.length} characters); ` +
              'copy it from the address bar to share.', false);
});

window.addEventListener('hashchange', openSharedLink);

$('run').addEventListener('click', run);
$('step').addEventListener('click', step);
$('continue').addEventListener('click', resume);
$('pause').addEventListener('click', pause);
$('reset').addEventListener('click', reset);
$('speed').addEventListener('change', () => {
  if (running) post({ type: 'speed', rate: speed() });
});

// For the browser tests, and for anyone at the console: the editor's text.
window.stackrunPlayground = { setProgram, program: () => editor.state.doc.toString() };

startWorker();
renderState(null);
loadExamples().then((examples) => {
  if (!openSharedLink()) {
    const hello = examples.find((example) => example.name === 'hello.txt');
    if (hello && editor.state.doc.length === 0) setProgram(hello.text);
  }
  document.body.dataset.ready = 'yes';
}).catch((error) => showMessage(`The examples could not be read: ${error.message}`, true));
