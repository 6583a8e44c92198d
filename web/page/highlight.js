// Highlighting as the loader and the label pass read a program: comments go first, then every
// `*` with the three characters after it is a label definition (even inside another
// instruction's operands), then instructions take their operands from the characters that
// follow, across line ends. Which characters are instructions, what their operands are and the
// kind of work each does is the core's instruction list (lexicon.js): a character is coloured by
// its category, an operand by its kind.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';
import { SECONDARY_OPERATION } from './lexicon.js';

/// The token of an instruction's character, by its category.
const CATEGORY_TOKENS = {
  'no-operation': null,
  constant: 'constant',
  stack: 'stack',
  control: 'control',
  console: 'io',
  'command queue': 'command',
  invalid: 'invalid',
};

/// The token of each operand byte, by the operand's kind. After a `-`, the operation that the
/// next character selects colours both.
const OPERAND_TOKENS = {
  none: null,
  'constant digit': 'constant',
  count: 'count',
  character: 'queued',
  'label name': 'jumpName',
  [SECONDARY_OPERATION]: null,
};

/// Throws when the lexicon has a category or an operand kind that the highlighter has no
/// colour for: an instruction added to the core must not go uncoloured unnoticed.
function checkColours(lexicon) {
  for (const row of lexicon.rows) {
    if (!(row.category in CATEGORY_TOKENS)) {
      throw new Error(`the highlighter has no colour for the category "${row.category}" of ${row.name}`);
    }
    if (!(row.operand in OPERAND_TOKENS)) {
      throw new Error(`the highlighter has no colour for the operand "${row.operand}" of ${row.name}`);
    }
  }
}

/// Counts its operands down from |row|; the token of its character.
function startOperands(state, row) {
  state.operands = row.operandBytes;
  state.operandToken = OPERAND_TOKENS[row.operand];
  return CATEGORY_TOKENS[row.category];
}

/// A label definition's character takes the place of an operand the instruction before it
/// waits for, as the label pass takes it away before the run.
function operandTaken(state) {
  state.operands = Math.max(0, state.operands - 1);
  state.secondary = false;
}

function language(lexicon) {
  return StreamLanguage.define({
    name: 'stackrun',
    startState: () => ({ comment: false, label: 0, operands: 0, operandToken: null, secondary: false }),
    copyState: (s) => ({ ...s }),
    token(stream, state) {
      if (state.comment) {
        while (!stream.eol()) {
          if (stream.next() === '|') {
            state.comment = false;
            break;
          }
        }
        return 'comment';
      }
      const ch = stream.next();
      if (ch === '|') {
        state.comment = true;
        return 'comment';
      }
      if (state.label > 0) {
        state.label -= 1;
        operandTaken(state);
        return 'labelName';
      }
      if (ch === '*') {
        state.label = 3;
        operandTaken(state);
        return 'label';
      }
      if (state.secondary) {
        state.secondary = false;
        return startOperands(state, lexicon.secondary(ch));
      }
      if (state.operands > 0) {
        state.operands -= 1;
        return state.operandToken;
      }
      const row = lexicon.instruction(ch);
      if (row.operand !== SECONDARY_OPERATION) return startOperands(state, row);
      // The operation may stand on the next line; peeking within the line is what a
      // highlighter can do.
      state.secondary = true;
      const next = stream.peek();
      return CATEGORY_TOKENS[(next === undefined ? row : lexicon.secondary(next)).category];
    },
    tokenTable: {
      constant: tags.number,
      control: tags.controlKeyword,
      jumpName: tags.special(tags.labelName),
      label: tags.definitionKeyword,
      labelName: tags.labelName,
      command: tags.operatorKeyword,
      queued: tags.string,
      count: tags.integer,
      stack: tags.operator,
      io: tags.keyword,
      invalid: tags.invalid,
    },
  });
}

// Colours from the page's style, so that the dark theme changes them too.
const style = HighlightStyle.define([
  { tag: tags.comment, color: 'var(--hl-comment)', fontStyle: 'italic' },
  { tag: tags.number, color: 'var(--hl-number)' },
  { tag: tags.integer, color: 'var(--hl-number)', fontWeight: 'bold' },
  { tag: tags.controlKeyword, color: 'var(--hl-jump)', fontWeight: 'bold' },
  { tag: tags.special(tags.labelName), color: 'var(--hl-jump)' },
  { tag: tags.definitionKeyword, color: 'var(--hl-label)', fontWeight: 'bold' },
  { tag: tags.labelName, color: 'var(--hl-label)', textDecoration: 'underline' },
  { tag: tags.operatorKeyword, color: 'var(--hl-command)', fontWeight: 'bold' },
  { tag: tags.string, color: 'var(--hl-command)' },
  { tag: tags.operator, color: 'var(--hl-operator)' },
  { tag: tags.keyword, color: 'var(--hl-io)', fontWeight: 'bold' },
  { tag: tags.invalid, color: '#ffffff', backgroundColor: 'var(--hl-invalid-bg)' },
]);

/// The highlighting of programs by |lexicon| (see loadLexicon).
export function stackrunHighlighting(lexicon) {
  checkColours(lexicon);
  return [language(lexicon), syntaxHighlighting(style)];
}
