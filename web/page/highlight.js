// Highlighting as the loader and the label pass read a program: comments go first, then every
// `*` with the three characters after it is a label definition (even inside another
// instruction's operands), then instructions take their operands from the characters that
// follow, across line ends.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';

const HEX = /[0-9a-fA-F]/;

function operandsOf(ch, next) {
  switch (ch) {
    case '^': return [3, 'jumpName'];
    case '/': return [1, 'queued'];
    case '\\': return [1, 'count'];
    case ':': case ';': return [1, 'count'];
    case '-':
      if (next !== undefined && HEX.test(next)) return [2, 'queued'];
      if (next === ':' || next === ';') return [2, 'count'];
      return [1, next === '+' || next === '@' || next === '$' ? 'stack' : 'invalid'];
    default:
      return HEX.test(ch) ? [1, 'constant'] : [0, null];
  }
}

function styleOf(ch) {
  if (HEX.test(ch)) return 'constant';
  switch (ch) {
    case '^': return 'jump';
    case '/': case '\\': case '-': return 'command';
    case ':': case ';': case '+': case '$': case '@': case '~': case '!': case '?': return 'stack';
    case '.': case '\'': case ',': case 'q': case 'Q': return 'io';
    case '#': return 'halt';
    default: return null;
  }
}

const language = StreamLanguage.define({
  name: 'stackrun',
  startState: () => ({ comment: false, label: 0, operands: 0, operandStyle: null }),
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
      state.operands = Math.max(0, state.operands - 1);
      return 'labelName';
    }
    if (ch === '*') {
      state.label = 3;
      state.operands = Math.max(0, state.operands - 1);
      return 'label';
    }
    if (state.operands > 0) {
      state.operands -= 1;
      return state.operandStyle;
    }
    // The operand of `-` is the next character, which may stand on the next line; peeking
    // within the line is what a highlighter can do.
    const next = stream.peek();
    const [count, style] = operandsOf(ch, next);
    state.operands = count;
    state.operandStyle = style;
    return styleOf(ch);
  },
  tokenTable: {
    constant: tags.number,
    jump: tags.controlKeyword,
    jumpName: tags.special(tags.labelName),
    label: tags.definitionKeyword,
    labelName: tags.labelName,
    command: tags.operatorKeyword,
    queued: tags.string,
    count: tags.integer,
    stack: tags.operator,
    io: tags.keyword,
    halt: tags.special(tags.keyword),
    invalid: tags.invalid,
  },
});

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
  { tag: tags.special(tags.keyword), color: 'var(--hl-io)', fontWeight: 'bold', textDecoration: 'overline' },
  { tag: tags.invalid, color: '#ffffff', backgroundColor: 'var(--hl-invalid-bg)' },
]);

export const stackrunHighlighting = [language, syntaxHighlighting(style)];
