// The language's lexical facts as the core gives them (sr_lexicon, from the instruction list of
// src/interp/instructions.h): the characters of every instruction, what its operand is, how many
// characters it covers and the kind of work it does. The highlighter and the marks of the
// instruction being run take them from here; the page keeps no list of instructions of its own.
import { ask } from './analysis.js';

/// The operand of `-`: the character after it selects a row of the secondary list.
export const SECONDARY_OPERATION = 'secondary operation';

/// A character as the loader stores it: letters lower-cased.
function loaded(ch) {
  return ch >= 'A' && ch <= 'Z' ? ch.toLowerCase() : ch;
}

/// The row of |rows| that a character selects: the one that names it, or the first row, which
/// takes every character no row names.
function selector(rows) {
  const named = new Map();
  for (const row of rows) for (const ch of row.characters) named.set(ch, row);
  return (ch) => named.get(loaded(ch)) || rows[0];
}

let pending = null;
let known = null;

/// The lexicon: {instruction(ch), secondary(ch), rows}, where instruction gives the row a
/// character selects and secondary the row it selects after a `-`. Asked of the core once; a
/// failed request is asked again at the next call.
export function loadLexicon() {
  if (!pending) {
    pending = ask('lexicon').then(({ instructions, secondary }) => {
      known = {
        instruction: selector(instructions),
        secondary: selector(secondary),
        rows: [...instructions, ...secondary],
      };
      return known;
    }, (error) => {
      pending = null;
      throw error;
    });
  }
  return pending;
}

/// How many characters the instruction that starts with |first| covers, |second| following it;
/// 1 while the core has not answered.
export function instructionLength(first, second) {
  if (!known || first === undefined) return 1;
  const row = known.instruction(first);
  return row.operand === SECONDARY_OPERATION ? known.secondary(second).length : row.length;
}
