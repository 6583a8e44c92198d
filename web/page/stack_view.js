// The stacks of the machine view, top first. While a run goes on, the top rows that its state
// carries; once the machine stops, every row of both stacks: the rows in sight are drawn as
// the box scrolls (virtual_rows.js), and those beyond what the state carries are asked of the
// engine's worker a page of rows at a time.
import { hex, byteText, bytesText } from './bytes.js';
import { createVirtualRows } from './virtual_rows.js';

const $ = (id) => document.getElementById(id);

/// More than a stack's box shows at once; a running machine's every row would cost the page
/// more than a frame ten times a second.
const ROWS_WHILE_RUNNING = 16;
/// Rows asked of the worker at once.
export const STACK_PAGE = 1024;
const HEAD = ['from top', 'hex', 'char', 'dec'];

const stacks = {};
let post = () => {};

/// |send(message)| asks the engine's worker for rows ({type: 'stack'}).
export function connectStacks(send) {
  post = send;
}

/// An element |tag| holding |text| as text, of class |cls| when given.
export function cell(tag, text, cls) {
  const node = document.createElement(tag);
  node.textContent = text;
  if (cls) node.className = cls;
  return node;
}

/// The byte of row |i| (0 the top), or null while it is asked for.
function byteAt(stack, i) {
  if (i < stack.top.length) return stack.top[i];
  const page = Math.floor(i / STACK_PAGE);
  const rows = stack.pages.get(page);
  if (rows) return rows[i - page * STACK_PAGE];
  if (!stack.asked.has(page)) {
    stack.asked.add(page);
    post({ type: 'stack', which: stack.name, from: page * STACK_PAGE, count: STACK_PAGE,
           generation: stack.generation });
  }
  return null;
}

function row(stack, i) {
  const tr = document.createElement('tr');
  const byte = byteAt(stack, i);
  const index = cell('th', i === 0 ? 'top' : String(i), 'index');
  index.scope = 'row';
  if (byte === null) tr.append(index, cell('td', '…', 'hex'), cell('td', '', 'char'), cell('td', '', 'dec'));
  else tr.append(index, cell('td', hex(byte), 'hex'), cell('td', byteText(byte), 'char'), cell('td', String(byte), 'dec'));
  if (i === 0) tr.className = 'top';
  return tr;
}

function spacer() {
  const tr = document.createElement('tr');
  tr.className = 'spacer';
  tr.setAttribute('aria-hidden', 'true');
  tr.append(document.createElement('td'));
  tr.firstChild.colSpan = HEAD.length;
  return tr;
}

function stackNamed(name) {
  if (stacks[name]) return stacks[name];
  const table = $(name);
  const head = table.createTHead().insertRow();
  for (const text of HEAD) {
    const th = cell('th', text, text === HEAD[0] ? 'index' : '');
    th.scope = 'col';
    head.append(th);
  }
  const body = table.createTBody();
  // |generation| changes with every state shown: rows asked for under an older one are not
  // the machine's now.
  const stack = { name, top: new Uint8Array(0), size: 0, pages: new Map(), asked: new Set(), table,
                  generation: 0 };
  stack.rows = createVirtualRows(table.parentElement, body, {
    makeRow: (i) => row(stack, i), makeSpacer: spacer });
  stacks[name] = stack;
  return stack;
}

/// Shows stack |name| ('primary' or 'secondary') of |state|, as the worker reports it.
export function renderStack(name, state) {
  const stack = stackNamed(name);
  stack.generation += 1;
  stack.top = state[name];
  stack.size = state[`${name}Size`];
  stack.pages.clear();
  stack.asked.clear();
  const shown = state.running ? Math.min(ROWS_WHILE_RUNNING, stack.size) : stack.size;
  stack.table.tHead.hidden = Boolean(state.cleared);
  stack.rows.show(shown);
  $(`${name}-size`).textContent = shown < stack.size
    ? `${bytesText(stack.size)}, top ${shown} shown` : bytesText(stack.size);
}

export function clearStack(name) {
  renderStack(name, { [name]: new Uint8Array(0), [`${name}Size`]: 0, running: false, cleared: true });
  $(`${name}-size`).textContent = '';
}

/// Rows the worker sent: {which, from, bytes (top first), generation}.
export function receiveStackRows(message) {
  const stack = stacks[message.which];
  if (!stack || message.generation !== stack.generation) return;
  stack.pages.set(Math.floor(message.from / STACK_PAGE), message.bytes);
  stack.rows.redraw();
}
