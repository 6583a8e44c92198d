// The output panel. Text arrives in pieces of one kind each (the program's bytes, the
// interpreter's lines, its error lines, the lines typed into the page; an error line of the run
// comes as a piece of its own with the place of its instruction); it is drawn once per
// frame, whatever the number of pieces, and only the last OUTPUT_LIMIT characters are kept.
// While the reader has scrolled up, the panel stands still: what arrives waits until they
// come back to the end, or the run stops.

// A panel of this many characters lays out within a frame while output floods in.
const OUTPUT_LIMIT = 30000;
const HARD_LIMIT = 4 * OUTPUT_LIMIT;
const KINDS = ['program', 'interpreter', 'error'];
/// The error lines of the run linked to their place: the last ones drawn.
const LINKED = 20;

/// How many lines of |text| are error lines.
function errorLinesIn(text) {
  return text.split('\nERROR:').length - (text.startsWith('ERROR:') ? 0 : 1);
}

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

  /// The interpreter's error lines become nodes of their own, the last LINKED of them linked to
  /// their place (|place|, when the run gave one): |budget.skip| are passed over first. The
  /// rest of a flood of them shares one node.
  function nodesOf(kind, text, budget, place) {
    if (kind !== 'interpreter' || !text.includes('ERROR:')) return [node(kind, text)];
    const nodes = [];
    let plain = '';
    let errors = '';
    const flush = () => {
      if (plain) nodes.push(node(kind, plain));
      if (errors) nodes.push(node('interpreter run-error', errors));
      plain = '';
      errors = '';
    };
    for (const line of text.split(/(?<=\n)/)) {
      if (!line.startsWith('ERROR:')) {
        if (errors) flush();
        plain += line;
        continue;
      }
      if (budget.skip > 0) {
        budget.skip -= 1;
        if (plain) flush();
        errors += line;
        continue;
      }
      flush();
      // The link stands beside the line, not in it: the line is what the run wrote.
      nodes.push(node('interpreter run-error', line.replace(/\n$/, '')));
      const link = linkError(line.trim(), place);
      if (link) nodes.push(link);
      if (line.endsWith('\n')) plain = '\n';
    }
    flush();
    return nodes;
  }

  /// The pieces of |queue| merged by kind, without what the last |limit| characters leave out.
  function lastOf(limit) {
    const merged = [];
    let length = 0;
    for (let i = queue.length - 1; i >= 0 && length < limit; --i) {
      const { kind, place } = queue[i];
      let { text } = queue[i];
      if (length + text.length > limit) text = text.slice(length + text.length - limit);
      length += text.length;
      const first = merged[0];
      if (first && first.kind === kind && !first.place && !place) first.text = text + first.text;
      else merged.unshift({ kind, text, place });
    }
    return { merged, length };
  }

  /// Draws what is queued. While the reader is scrolled up, what arrives waits (its last
  /// OUTPUT_LIMIT characters) until they come back to the end, unless |force|.
  function draw(force = false) {
    frame = 0;
    const follow = atEnd();
    if (!follow && !force) {
      queue = lastOf(OUTPUT_LIMIT).merged;
      box.dataset.held = 'yes';
      return;
    }
    delete box.dataset.held;
    const limit = follow ? OUTPUT_LIMIT : HARD_LIMIT;
    const { merged, length } = lastOf(limit);
    queue = [];
    if (length >= limit) {
      box.replaceChildren();
      lengths = [];
      total = 0;
    }
    const batch = document.createDocumentFragment();
    let errorLines = 0;
    for (const { kind, text } of merged) if (kind === 'interpreter') errorLines += errorLinesIn(text);
    const budget = { skip: Math.max(0, errorLines - LINKED) };
    for (const { kind, text, place } of merged) {
      for (const piece of nodesOf(kind, text, budget, place)) {
        batch.append(piece);
        lengths.push(piece.textContent.length);
        total += piece.textContent.length;
      }
    }
    box.append(batch);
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

  box.addEventListener('scroll', () => {
    if (queue.length > 0 && !frame && atEnd()) frame = requestAnimationFrame(() => draw());
  });

  function add(kind, text, place) {
    if (!text) return;
    queue.push({ kind, text, place });
    if (!frame) frame = requestAnimationFrame(() => draw());
  }

  return {
    add,
    /// The pieces of a worker's state message.
    addPieces(output) {
      if (!output) return;
      if (output.dropped > 0) add('error', `\n[${output.dropped} bytes of output left out]\n`);
      for (const piece of output.pieces) {
        const text = decoders[piece.kind].decode(piece.bytes, { stream: true });
        add(KINDS[piece.kind] || 'program', text.replace(/\r\n/g, '\n'), piece.place);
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
      if (frame) cancelAnimationFrame(frame);
      if (queue.length > 0) draw(true);
    },
  };
}
