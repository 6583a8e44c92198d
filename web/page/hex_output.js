// The output as bytes: what the run wrote to standard output (the program's bytes and the
// interpreter's lines, as the command line writes them there), its last LOG_LIMIT bytes at
// most, kept beside the text panel. Hex shows them in rows of sixteen (offset, hex, characters)
// in place of the text, drawn as they come into sight; Copy puts the output on the clipboard
// as text; Download saves the raw bytes as a file. Everything is shown as text.
import { hex, byteText, bytesText } from './bytes.js';
import { createVirtualRows } from './virtual_rows.js';

const $ = (id) => document.getElementById(id);

/// The log holds between half of this and this many of the last bytes written.
const LOG_LIMIT = 16 << 20;
const ROW = 16;
/// The engine's kind of the bytes written to standard error (OutputKind::kError), and the kind
/// of the lines typed into the page, which the run read and did not write.
const STANDARD_ERROR = 2;
const TYPED = 4;

function createLog() {
  let bytes = new Uint8Array(4096);
  let length = 0;
  let base = 0;  // where bytes[0] stands in the whole output
  return {
    add(data) {
      if (length + data.length > bytes.length && bytes.length < LOG_LIMIT) {
        const grown = new Uint8Array(Math.min(LOG_LIMIT, Math.max(bytes.length * 2, length + data.length)));
        grown.set(bytes.subarray(0, length));
        bytes = grown;
      }
      if (data.length >= bytes.length) {
        base += length + data.length - bytes.length;
        bytes.set(data.subarray(data.length - bytes.length));
        length = bytes.length;
        return;
      }
      if (length + data.length > bytes.length) {
        // Full: the older half goes at once, so that each byte is moved once at most.
        const kept = Math.min(length, bytes.length / 2, bytes.length - data.length);
        bytes.copyWithin(0, length - kept, length);
        base += length - kept;
        length = kept;
      }
      bytes.set(data, length);
      length += data.length;
    },
    /// |count| bytes were written that the page never got.
    skip(count) {
      base += length + count;
      length = 0;
    },
    clear() {
      length = 0;
      base = 0;
    },
    bytes: () => bytes.subarray(0, length),
    base: () => base,
  };
}

function hexRow(bytes, base, i) {
  const row = bytes.subarray(i * ROW, i * ROW + ROW);
  let digits = '';
  let chars = '';
  for (let j = 0; j < ROW; ++j) {
    digits += j < row.length ? `${hex(row[j])} ` : '   ';
    if (j === 7) digits += ' ';
    if (j < row.length) chars += byteText(row[j]);
  }
  const node = document.createElement('div');
  node.className = 'hex-row';
  node.textContent = `${(base + i * ROW).toString(16).padStart(8, '0')}  ${digits} |${chars}|`;
  return node;
}

/// |output| (output.js) with the log, the hex view and the buttons beside it; |say(text,
/// isError)| tells what Copy and Download did. Returns what |output| offers.
export function withBytes(output, say) {
  const log = createLog();
  const view = $('output-hex-view');
  const rows = createVirtualRows(view, view.firstElementChild, {
    makeRow: (i) => hexRow(log.bytes(), log.base(), i),
    makeSpacer: () => document.createElement('div'),
  });
  const shown = () => !view.hidden;
  let frame = 0;

  function draw() {
    frame = 0;
    const follow = rows.atEnd();
    rows.show(Math.ceil(log.bytes().length / ROW));
    if (follow) rows.toEnd();
    view.dataset.bytes = String(log.base() + log.bytes().length);
  }
  function changed() {
    if (shown() && !frame) frame = requestAnimationFrame(draw);
  }

  $('output-hex').addEventListener('click', () => {
    const on = !shown();
    view.hidden = !on;
    $('output').hidden = on;
    $('output-hex').setAttribute('aria-pressed', String(on));
    if (on) draw();
  });
  $('output-copy').addEventListener('click', () => {
    const text = new TextDecoder().decode(log.bytes()).replace(/\r\n/g, '\n');
    navigator.clipboard.writeText(text).then(
      () => say(`Copied the output as text (${text.length.toLocaleString('en-US')} characters).`, false),
      (error) => say(`The output could not be copied: ${error.message}`, true));
  });
  $('output-download').addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([log.bytes()], { type: 'application/octet-stream' }));
    link.download = 'output.txt';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    say(log.base() > 0
      ? `Saved the last ${bytesText(log.bytes().length)} of the output; the first ` +
        `${bytesText(log.base())} are left out.`
      : `Saved the output: ${bytesText(log.bytes().length)}.`, false);
  });

  return {
    ...output,
    addPieces(message) {
      output.addPieces(message);
      if (!message) return;
      if (message.dropped > 0) log.skip(message.dropped);
      for (const piece of message.pieces) {
        if (piece.kind !== STANDARD_ERROR && piece.kind !== TYPED) log.add(piece.bytes);
      }
      changed();
    },
    clear() {
      output.clear();
      log.clear();
      changed();
    },
  };
}
