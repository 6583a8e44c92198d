// The help panel: keyboard shortcuts, the words of the machine view, the instruction table as
// the core lists it, and the guides served with the site (the tutorial, the idiom card and the
// language guide), read the page's way (markdown.js): each program with an Open button that
// puts it and its input into the editor, each exercise with a Start button.
import { ask } from './analysis.js';
import { renderMarkdown } from './markdown.js';
import { startExercise, stopExercise } from './exercise.js';
import { HISTORY_SHORTCUTS } from './history.js';

const $ = (id) => document.getElementById(id);

export const SHORTCUTS = [
  ['Ctrl+Enter', 'Run: load the program and run it'],
  ['F10', 'Step: execute one instruction'],
  ['F8', 'Continue, or Pause while running'],
  ...HISTORY_SHORTCUTS,
  ['F9', 'Breakpoint at the cursor, on or off (in the editor)'],
  ['F12 or Ctrl+click', 'Go to the definition of the label a jump names (in the editor)'],
  ['Ctrl+Space', 'Label names after ^ (in the editor)'],
  ['Ctrl+F', 'Search the program (in the editor): Enter goes to the next match, Escape closes'],
  ['↑ and ↓', 'The lines typed before, when the program reads a line'],
  ['Escape', 'Close this help'],
];

const WORDS = [
  ['command area', 'The 18 bytes after the program. A command run (\\n) copies the commands ' +
   'queued on the secondary stack there and runs them; they stay until another run overwrites them.'],
  ['tail+3', 'The fourth byte of the command area, counted from 0 after the last program byte.'],
  ['@6', 'Program position 6: the seventh byte the loader stored, comments and line ends left out.'],
  ['12:4', 'Line 12, column 4 of the source, where the instruction at that position stands.'],
  ['runs under way', 'Command runs started and not yet ended; the innermost one is marked in the command area.'],
  ['top', 'The top byte of a stack, the one the next instruction pops first.'],
];

const PANELS = [
  ['Problems', 'Every finding of the analysis, with its line:column; click one, or Enter, to go ' +
   'to it in the editor.'],
  ['Hex, Copy, Download', 'Hex shows the output\'s bytes (offset, hex, characters) in place of ' +
   'the text; Copy puts the output on the clipboard as text; Download saves its bytes, what ' +
   'standard output would hold, as a file.'],
  ['Step limit per run', 'A run that executes this many instructions stops there with status 124, ' +
   'as stackrun-trace --steps stops one; empty: no limit.'],
  ['Run statistics', 'Steps executed; while the panel is open, instructions by kind, the deepest ' +
   'command-run nesting and the deepest stacks. Counting runs the slower plain loop.'],
  ['The stacks', 'Once the machine stops, every row of both stacks, drawn as you scroll.'],
  ['?program=…&input=…', 'The address can hold a program and its input as text; autorun=1 runs it, ' +
   'readonly=1 keeps it from edits and from storage, theme=light, dark or auto picks the colours. ' +
   'Work kept in this browser is not replaced by such a program until you edit it.'],
];

function table(caption, head, rows) {
  const node = document.createElement('table');
  node.createCaption().textContent = caption;
  const headRow = node.createTHead().insertRow();
  for (const text of head) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = text;
    headRow.append(th);
  }
  const body = node.createTBody();
  for (const row of rows) {
    const tr = body.insertRow();
    row.forEach((text, i) => {
      const td = document.createElement(i === 0 ? 'th' : 'td');
      if (i === 0) td.scope = 'row';
      if (i === 0 && !['Word', 'Keys', 'Panel'].includes(head[0])) {
        const code = document.createElement('code');
        code.textContent = text;
        td.append(code);
      } else {
        td.textContent = text;
      }
      tr.append(td);
    });
  }
  return node;
}

/// The guides: the element each goes into and the file the site serves it as.
const GUIDES = [
  ['help-tutorial', 'tutorial.md'],
  ['help-idioms', 'idioms.md'],
  ['help-guide', 'language.md'],
];

/// The ready tables of examples/tables/ by name, which programs marked tables= call.
let tables = null;

async function readTables() {
  if (!tables) {
    const response = await fetch('tables.json');
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    tables = await response.json();
  }
  return tables;
}

/// Asks the page to put |program| and |input| into the editor (app.js listens), and closes the
/// help, which covers the controls; it opens again where it was.
function open(title, program, input) {
  document.dispatchEvent(new CustomEvent('stackrun-open', { detail: { title, program, input } }));
  showHelp(false);
}

function button(text, label, onClick) {
  const node = document.createElement('button');
  node.type = 'button';
  node.className = 'block-action';
  node.textContent = text;
  node.setAttribute('aria-label', label);
  node.addEventListener('click', onClick);
  return node;
}

/// The buttons of a block of a guide: Open for a program (the tables it calls appended, as the
/// idiom card says to), Start for an exercise. The input gets the Enter of the final prompt.
function actions(block) {
  if (block.kind === 'program') {
    const first = block.program.split('\n')[0].trim();
    const title = block.name || `the program ${first.length > 32 ? `${first.slice(0, 32)}…` : first}`;
    return [button('Open', `Open ${title} in the editor`, async () => {
      let { program } = block;
      if (block.tables.length > 0) {
        // Without the tables (the site unreachable and never read), the program as it stands.
        const ready = await readTables().catch(() => ({}));
        program += `${block.tables.map((name) => ready[name] || '').join('')}*ret\n`;
      }
      stopExercise();
      open(title, program, `${block.input}\n`);
    })];
  }
  const title = block.title || 'The exercise';
  const starter = `| ${title.replace(/\|/g, '')}: your program here |\n`;
  return [button('Start', `Start the exercise ${title} in the editor`, () => {
    open(title, starter, `${block.input}\n`);
    startExercise({ title, expected: block.expected });
  })];
}

let filled = false;

async function fill() {
  filled = true;
  $('help-shortcuts').replaceChildren(table('Keyboard shortcuts', ['Keys', 'What it does'], SHORTCUTS));
  $('help-words').replaceChildren(table('Words of the machine view', ['Word', 'Meaning'], WORDS));
  $('help-panels').replaceChildren(table('Panels and the address', ['Panel', 'What it does'], PANELS));
  try {
    const rows = await ask('instructions');
    $('help-instructions').replaceChildren(table('Instructions',
      ['Written', 'Name', 'Stack (top at the right)', 'What it does'],
      rows.map((row) => [row.form, row.name, row.effect, row.summary])));
  } catch (error) {
    $('help-instructions').textContent = `The instruction table could not be read: ${error.message}`;
  }
  await Promise.all(GUIDES.map(async ([id, file]) => {
    try {
      const response = await fetch(file);
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      $(id).replaceChildren(renderMarkdown(await response.text(), { page: true, actions }));
    } catch (error) {
      $(id).textContent = `The guide could not be read: ${error.message}`;
    }
  }));
  document.getElementById('help').dataset.guides = 'ready';
}

// The contents of the help: each button scrolls to its section.
for (const link of document.querySelectorAll('#help-contents button')) {
  link.addEventListener('click', () => $(link.dataset.section).scrollIntoView());
}

let scrolled = 0;  // where the help was read when it closed

export function showHelp(shown) {
  const panel = $('help');
  const open = shown === undefined ? panel.hidden : shown;
  if (!open && !panel.hidden) scrolled = panel.scrollTop;
  panel.hidden = !open;
  if (open) panel.scrollTop = scrolled;
  $('help-button').setAttribute('aria-expanded', String(open));
  if (open) {
    if (!filled) fill();
    $('help-title').focus({ preventScroll: true });
  } else {
    $('help-button').focus();
  }
}
