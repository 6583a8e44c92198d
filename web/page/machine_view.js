// The machine as the worker reports it: status, stacks, command area and labels.

import { hex, byteText } from './bytes.js';
import { renderStack, clearStack, cell } from './stack_view.js';

const $ = (id) => document.getElementById(id);

function renderTail(state) {
  const cells = [];
  const innermost = state.runs[0];
  for (let i = 0; i < state.tail.length; ++i) {
    const at = state.codeLength + i;
    const item = cell('li', `${hex(state.tail[i])} ${byteText(state.tail[i])}`);
    item.title = `tail+${i} (@${at})`;
    if (innermost && at < innermost.end) item.classList.add('run');
    if (at === state.ip && state.phase !== 'ended' && state.phase !== 'atPrompt') {
      item.classList.add('here');
      item.setAttribute('aria-current', 'step');
    }
    cells.push(item);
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

function statusOf(state) {
  if (state.phase === 'ended' && state.outOfMemory) {
    return [`out of memory: ended with status ${state.status}`, 'failed'];
  }
  if (state.phase === 'ended' && state.outOfSteps) {
    return [`stopped at the step limit (${state.steps.toLocaleString('en-US')} steps): ` +
            `ended with status ${state.status}`, 'waiting'];
  }
  if (state.phase === 'ended') return [`ended with status ${state.status}`, 'ended'];
  if (state.running) return ['running', 'running'];
  if (state.atBreakpoint) return ['stopped at a breakpoint', ''];
  const waiting = state.phase === 'needInput' || state.phase === 'atPrompt';
  return [PHASE_TEXT[state.phase], waiting ? 'waiting' : ''];
}

export function setStatus(text, cls) {
  const status = $('status');
  if (status.textContent !== text) status.textContent = text;
  status.className = cls;
}

export function renderEmpty() {
  const body = document.body.dataset;
  body.phase = 'empty';
  body.running = 'no';
  body.steps = '0';
  body.rate = '0';
  body.breakpoint = 'no';
  setStatus('not started', '');
  $('steps').textContent = '0';
  $('position').textContent = '-';
  clearStack('primary');
  clearStack('secondary');
  $('tail').replaceChildren();
  $('run-depth').textContent = '';
  $('rate').textContent = '';
}

export function renderMachine(state) {
  const body = document.body.dataset;
  body.phase = state.phase;
  body.running = state.running ? 'yes' : 'no';
  body.steps = String(state.steps);
  body.breakpoint = state.atBreakpoint && !state.running ? 'yes' : 'no';
  body.rate = String(Math.round(state.rate));
  setStatus(...statusOf(state));
  $('steps').textContent = state.steps.toLocaleString('en-US');
  $('rate').textContent = state.rate > 0
    ? `${(state.rate / 1e6).toFixed(1)} M steps/s at full speed` : '';
  renderStack('primary', state);
  renderStack('secondary', state);
  renderTail(state);
  const where = state.ip >= state.codeLength ? `tail+${state.ip - state.codeLength} (@${state.ip})`
    : `${state.line}:${state.column} (@${state.ip})`;
  // A run that ran out of memory ended at the instruction that asked for more.
  let position = where;
  if (state.phase === 'ended' && state.outOfMemory) position = `${where}, where memory ran out`;
  else if (state.phase === 'ended' && state.outOfSteps) position = `${where}, not executed`;
  else if (state.phase === 'ended' || state.phase === 'atPrompt') position = 'after the end';
  $('position').textContent = position;
}

/// The label list; |onToggle(name, on)| when a box changes.
export function renderLabels(labels, checked, onToggle) {
  const items = labels.map((label) => {
    const item = document.createElement('li');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = checked.has(label.name);
    box.dataset.label = label.name;
    box.addEventListener('change', () => onToggle(label.name, box.checked));
    const text = document.createElement('label');
    text.append(box, ` *${label.name}  @${label.position} (${label.line}:${label.column})`);
    item.appendChild(text);
    return item;
  });
  $('labels').replaceChildren(...items);
}
