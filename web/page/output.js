// The output panel. Text arrives in pieces of one kind each (the program's bytes, the
// interpreter's lines, its error lines, the lines typed into the page); it is drawn once per
// frame, whatever the number of pieces, and only the last OUTPUT_LIMIT characters are kept.
// While the reader has scrolled up, the panel neither follows the end nor drops what they
// read, up to a hard limit.

const OUTPUT_LIMIT = 100000;
const HARD_LIMIT = 4 * OUTPUT_LIMIT;
const KINDS = ['program', 'interpreter', 'error'];

export function createOutput(box, linkError) {
  let queue = [];
  let frame = 0;
  let lengths = [];  // the text length of each child of |box|
  let total = 0;
  let decoders = KINDS.map(() => new TextDecoder('utf-8'));

  function atEnd() {
    return box.scrollHeight - box.scrollTop - box.clientHeight < 8;
  }

  function node(kind, text) {
    const span = document.createElement('span');
    span.className = kind;
    span.textContent = text;
    return span;
  }

  /// The interpreter's error lines become nodes of their own, linked to their place.
  function nodesOf(kind, text) {
    if (kind !== 'interpreter' || !text.includes('ERROR:')) return [node(kind, text)];
    const nodes = [];
    for (const line of text.split(/(?<=\n)/)) {
      if (!line.startsWith('ERROR:')) {
        nodes.push(node(kind, line));
        continue;
      }
      // The link stands beside the line, not in it: the line is what the run wrote.
      nodes.push(node('interpreter run-error', line.replace(/\n$/, '')));
      const link = linkError(line.trim());
      if (link) nodes.push(link);
      if (line.endsWith('\n')) nodes.push(node(kind, '\n'));
    }
    return nodes;
  }

  function draw() {
    frame = 0;
    const follow = atEnd();
    const batch = document.createDocumentFragment();
    const merged = [];
    for (const { kind, text } of queue) {
      const last = merged[merged.length - 1];
      if (last && last.kind === kind) last.text += text;
      else merged.push({ kind, text });
    }
    queue = [];
    for (const { kind, text } of merged) {
      for (const piece of nodesOf(kind, text.length > HARD_LIMIT ? text.slice(-HARD_LIMIT) : text)) {
        batch.append(piece);
        lengths.push(piece.textContent.length);
        total += piece.textContent.length;
      }
    }
    box.append(batch);
    const limit = follow ? OUTPUT_LIMIT : HARD_LIMIT;
    let drop = 0;
    while (total > limit && drop < lengths.length - 1) total -= lengths[drop++];
    if (drop > 0) {
      const range = document.createRange();
      range.setStartBefore(box.firstChild);
      range.setEndAfter(box.childNodes[drop - 1]);
      range.deleteContents();
      lengths = lengths.slice(drop);
    }
    if (follow) box.scrollTop = box.scrollHeight;
  }

  function add(kind, text) {
    if (!text) return;
    queue.push({ kind, text });
    if (!frame) frame = requestAnimationFrame(draw);
  }

  return {
    add,
    /// The pieces of a worker's state message.
    addPieces(output) {
      if (!output) return;
      if (output.dropped > 0) add('error', `\n[${output.dropped} bytes of output left out]\n`);
      for (const piece of output.pieces) {
        const text = decoders[piece.kind].decode(piece.bytes, { stream: true });
        add(KINDS[piece.kind] || 'program', text.replace(/\r\n/g, '\n'));
      }
    },
    clear() {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      queue = [];
      lengths = [];
      total = 0;
      box.replaceChildren();
      decoders = KINDS.map(() => new TextDecoder('utf-8'));
    },
    /// Draws what is queued now (the tests read the panel after a run ends).
    flush() {
      if (frame) {
        cancelAnimationFrame(frame);
        draw();
      }
    },
  };
}
