// The program's editor: highlighting, breakpoints, the instruction being run, and what the
// analysis knows as you type (findings, hover, a jump's definition, label names after `^`).
import { Compartment, EditorState, StateEffect, StateField, RangeSet } from '@codemirror/state';
import {
  EditorView, Decoration, GutterMarker, gutter, keymap, lineNumbers, drawSelection,
  highlightActiveLine, highlightActiveLineGutter, hoverTooltip,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { linter, lintGutter, forEachDiagnostic, setDiagnosticsEffect } from '@codemirror/lint';
import { search, searchKeymap } from '@codemirror/search';
import { autocompletion, completionKeymap, completionStatus } from '@codemirror/autocomplete';
import { stackrunHighlighting } from './highlight.js';
import { loadLexicon } from './lexicon.js';
import { walkSource } from './source.js';
import { ask } from './analysis.js';
import { renderMarkdown } from './markdown.js';

/// The highlighting, empty until the lexicon has come.
const highlighting = new Compartment();
/// Whether the person may edit the text (see setReadOnly).
const editable = new Compartment();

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

function commentOpenAt(state, offset) {
  let bars = 0;
  const text = state.doc.sliceString(0, offset);
  for (let i = text.indexOf('|'); i >= 0; i = text.indexOf('|', i + 1)) bars += 1;
  return bars % 2 === 1;
}

/// The first instruction of a line: the first character the loader stores that is not a
/// space or a tab, which do nothing; -1 when the line has none.
function firstInstructionOnLine(state, line) {
  const text = line.text;
  let comment = commentOpenAt(state, line.from);
  for (let i = 0; i < text.length; ++i) {
    const ch = text[i];
    if (ch === '|') comment = !comment;
    else if (!comment && !'\r\0 \t'.includes(ch)) return line.from + i;
  }
  return -1;
}

// ---- Places between the editor and the analysis: [line, column] from 0, in UTF-16 units ----

function placeOf(state, pos) {
  const line = state.doc.lineAt(pos);
  return { line: line.number - 1, column: pos - line.from };
}

function posOf(state, [line, column]) {
  if (line >= state.doc.lines) return state.doc.length;
  const at = state.doc.line(line + 1);
  return Math.min(at.to, at.from + column);
}

function askAt(type, state, pos) {
  return ask(type, { text: state.doc.toString(), ...placeOf(state, pos) });
}

const SEVERITY = { warning: 'warning', information: 'info' };

async function findings(view) {
  const state = view.state;
  const result = await ask('analyze', { text: state.doc.toString() });
  return result.findings.map((finding) => ({
    from: posOf(state, finding.from),
    to: posOf(state, finding.to),
    severity: SEVERITY[finding.severity] || 'warning',
    source: finding.code,
    message: finding.message + finding.related
      .map((related) => `\n${related.message} (line ${related.from[0] + 1})`).join(''),
  }));
}

const hover = hoverTooltip(async (view, pos) => {
  const state = view.state;
  const found = await askAt('hover', state, pos).catch(() => null);
  if (!found || view.state.doc !== state.doc) return null;
  return {
    pos: posOf(state, found.from),
    end: posOf(state, found.to),
    above: true,
    create: () => {
      const dom = document.createElement('div');
      dom.className = 'cm-hover-text';
      dom.append(renderMarkdown(found.markdown));
      return { dom };
    },
  };
});

/// The label name that |pos| stands in or just after, behind a `^` or a `*`, or null.
function nameAt(state, pos) {
  const line = state.doc.lineAt(pos);
  const column = pos - line.from;
  for (let at = Math.max(0, column - 4); at < column; ++at) {
    if ('^*'.includes(line.text[at])) return line.text.slice(at + 1, at + 4);
  }
  return null;
}

/// Called with the name (or null) when the cursor stands where no definition is found.
let noDefinition = () => {};

/// Moves the cursor to the definition that counts of the label named at |pos|.
export async function goToDefinition(view, pos = view.state.selection.main.head) {
  const state = view.state;
  const found = await askAt('definition', state, pos).catch(() => null);
  if (view.state.doc !== state.doc) return false;
  if (!found) {
    noDefinition(nameAt(state, pos));
    return false;
  }
  const from = posOf(state, found.from);
  view.dispatch({ selection: { anchor: from, head: posOf(state, found.to) },
                  effects: EditorView.scrollIntoView(from, { y: 'center' }) });
  view.focus();
  return true;
}

/// Offers the names of the labels that begin with what is typed of the name; none begins with
/// it, none is offered, so that Enter keeps what was typed.
async function labelNames(context) {
  const before = context.matchBefore(/\^[^\n]{0,3}$/);  // in a jump's name, or after a `/^`
  if (!before) return null;
  const typed = before.text.slice(1).toLowerCase();
  const found = await askAt('complete', context.state, context.pos).catch(() => null);
  if (!found) return null;
  const names = found.names.filter(([label]) => label.toLowerCase().startsWith(typed));
  if (names.length === 0) return null;
  return {
    from: posOf(context.state, found.from),
    to: posOf(context.state, found.to),
    options: names.map(([label, detail, apply]) => ({ label, detail, apply, type: 'variable' })),
    filter: false,
  };
}

/// The findings the editor marks, in the order of the text: each with its range, its line and
/// column (from 1, the column in characters), severity and message.
function problemsOf(state) {
  const problems = [];
  forEachDiagnostic(state, (diagnostic, from, to) => {
    const line = state.doc.lineAt(from);
    problems.push({
      from, to, line: line.number, column: [...line.text.slice(0, from - line.from)].length + 1,
      severity: diagnostic.severity, message: diagnostic.message,
    });
  });
  return problems;
}

/// The editor in |parent|. |hooks|: onEdit() after the text changes, onBreakpoints() after
/// they change, onProblems(problems) after the findings change (see problemsOf),
/// noDefinition(name) when there is no definition to go to, and the keys of the run (run,
/// step, resume).
export function createEditor(parent, hooks) {
  noDefinition = hooks.noDefinition;
  function toggleAt(view, offset) {
    if (offset < 0 || offset >= view.state.doc.length) return false;
    view.dispatch({ effects: toggleBreakpoint.of(offset) });
    hooks.onBreakpoints();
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
          hooks.onBreakpoints();
          return true;
        }
        return toggleAt(view, firstInstructionOnLine(view.state, view.state.doc.lineAt(line.from)));
      },
    },
  });

  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: '',
      extensions: [
        lineNumbers(), breakpointGutter, lintGutter(), highlightActiveLineGutter(), history(),
        drawSelection(), highlightActiveLine(), highlighting.of([]), breakpointField,
        currentField, linter(findings, { delay: 300 }), hover, search({ top: true }),
        editable.of([]),
        autocompletion({ override: [labelNames], icons: false }),
        keymap.of([
          { key: 'F9', run: (v) => toggleAt(v, v.state.selection.main.head) },
          { key: 'F12', run: (v) => (goToDefinition(v), true) },
          { key: 'Mod-Enter', run: () => (hooks.run(), true) },
          ...completionKeymap, ...searchKeymap, ...defaultKeymap, ...historyKeymap,
        ]),
        EditorView.domEventHandlers({
          mousedown(event, v) {
            if (!(event.ctrlKey || event.metaKey) || event.button !== 0) return false;
            const pos = v.posAtCoords({ x: event.clientX, y: event.clientY });
            if (pos === null) return false;
            event.preventDefault();
            goToDefinition(v, pos);
            return true;
          },
        }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) hooks.onEdit();
          const found = update.transactions.some((transaction) =>
            transaction.effects.some((effect) => effect.is(setDiagnosticsEffect)));
          if (found || update.docChanged) hooks.onProblems(problemsOf(update.state));
        }),
        EditorView.contentAttributes.of({ 'aria-label': 'Program', tabindex: '0' }),
      ],
    }),
  });
  // The highlighting comes with the lexicon from the core. A highlighter without a colour for
  // what the lexicon holds throws here, uncaught.
  loadLexicon().then(
    (lexicon) => view.dispatch({ effects: highlighting.reconfigure(stackrunHighlighting(lexicon)) }),
    (error) => console.error(`no highlighting: ${error.message}`));
  return view;
}

/// Replaces the whole text; breakpoints and the current mark go with it.
export function setText(view, text) {
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    effects: [clearBreakpoints.of(null), setCurrent.of(null)],
  });
}

export function markCurrent(view, range, scroll) {
  const effects = [setCurrent.of(range)];
  if (range && scroll) effects.push(EditorView.scrollIntoView(range.from, { y: 'nearest' }));
  view.dispatch({ effects });
}

/// Program positions of the breakpoints: each on its character, or on the next stored one of
/// its line when the loader drops that character.
export function breakpointPositions(view) {
  const offsets = [];
  view.state.field(breakpointField).between(0, view.state.doc.length, (from) => {
    offsets.push(from);
  });
  const positions = [];
  if (offsets.length === 0) return positions;
  const text = view.state.doc.toString();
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

/// Selects the text from |anchor| to |head| and shows it.
export function selectRange(view, anchor, head) {
  view.dispatch({ selection: { anchor, head },
                  effects: EditorView.scrollIntoView(anchor, { y: 'center' }) });
  view.focus();
}

/// Selects the range between two places of the analysis and shows it.
export function selectPlaces(view, from, to) {
  selectRange(view, posOf(view.state, from), posOf(view.state, to));
}

/// Read-only, the text takes no edits of the person's (the page still sets it); it can be
/// selected, searched and given breakpoints.
export function setReadOnly(view, on) {
  view.dispatch({ effects: editable.reconfigure(on ? EditorState.readOnly.of(true) : []) });
}

/// Whether completion is asking ('pending'), offers names ('active') or not (null).
export function completing(view) {
  return completionStatus(view.state);
}
