// The help panel: keyboard shortcuts, the words of the machine view, the instruction table as
// the core lists it, and the language guide served with the site.
import { ask } from './analysis.js';
import { renderMarkdown } from './markdown.js';

const $ = (id) => document.getElementById(id);

export const SHORTCUTS = [
  ['Ctrl+Enter', 'Run: load the program and run it'],
  ['F10', 'Step: execute one instruction'],
  ['F8', 'Continue, or Pause while running'],
  ['F9', 'Breakpoint at the cursor, on or off (in the editor)'],
  ['F12 or Ctrl+click', 'Go to the definition of the label a jump names (in the editor)'],
  ['Ctrl+Space', 'Label names after ^ (in the editor)'],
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
      if (i === 0 && head[0] !== 'Word' && head[0] !== 'Keys') {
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

let filled = false;

async function fill() {
  filled = true;
  $('help-shortcuts').replaceChildren(table('Keyboard shortcuts', ['Keys', 'What it does'], SHORTCUTS));
  $('help-words').replaceChildren(table('Words of the machine view', ['Word', 'Meaning'], WORDS));
  try {
    const rows = await ask('instructions');
    $('help-instructions').replaceChildren(table('Instructions',
      ['Written', 'Name', 'Stack (top at the right)', 'What it does'],
      rows.map((row) => [row.form, row.name, row.effect, row.summary])));
  } catch (error) {
    $('help-instructions').textContent = `The instruction table could not be read: ${error.message}`;
  }
  try {
    const response = await fetch('language.md');
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    $('help-guide').replaceChildren(renderMarkdown(await response.text()));
  } catch (error) {
    $('help-guide').textContent = `The guide could not be read: ${error.message}`;
  }
}

export function showHelp(shown) {
  const panel = $('help');
  const open = shown === undefined ? panel.hidden : shown;
  panel.hidden = !open;
  $('help-button').setAttribute('aria-expanded', String(open));
  if (open) {
    if (!filled) fill();
    $('help-title').focus();
  } else {
    $('help-button').focus();
  }
}
