// Source positions as the loader sees them: the source is the editor's text in UTF-8; `|`
// switches a comment on or off, line ends and zero bytes vanish, every other byte is stored.

function utf8Length(codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  return codePoint < 0x10000 ? 3 : 4;
}

/// Calls visit(offset, stored, position) for every character of |text| with its editor offset,
/// whether the loader stores it, and the program position of its first byte. Stops when visit
/// returns true.
export function walkSource(text, visit) {
  let position = 0;
  let comment = false;
  for (let offset = 0; offset < text.length;) {
    const codePoint = text.codePointAt(offset);
    const width = codePoint > 0xffff ? 2 : 1;
    let stored = false;
    if (codePoint === 0x7c) comment = !comment;
    else if (!comment && codePoint !== 0x0a && codePoint !== 0x0d && codePoint !== 0) stored = true;
    if (visit(offset, stored, position)) return;
    if (stored) position += utf8Length(codePoint);
    offset += width;
  }
}

/// The program position of the first stored character at or after |offset| on its line, or -1.
export function positionAt(text, offset) {
  let found = -1;
  walkSource(text, (at, stored, position) => {
    if (at < offset) return false;
    const ch = text.charCodeAt(at);
    if (ch === 0x0a || ch === 0x0d) return true;
    if (stored) {
      found = position;
      return true;
    }
    return false;
  });
  return found;
}

/// The editor offset of column |column| (from 1) of a line whose text is |lineText|. The engine
/// counts a column in characters, as the editor shows them: a character above U+FFFF is one
/// column and two UTF-16 units.
export function offsetInLine(lineText, column) {
  let offset = 0;
  for (let counted = 1; counted < column && offset < lineText.length; ++counted) {
    offset += lineText.codePointAt(offset) > 0xffff ? 2 : 1;
  }
  return Math.min(offset, lineText.length);
}
