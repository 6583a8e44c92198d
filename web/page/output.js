// The output panel. Text arrives in pieces of one kind each (the program's bytes, the
// interpreter's lines, its stream errors, the run's error lines, the lines typed into the page;
// the engine tells which bytes are error lines, and the last of them come as pieces of their
// own with their report: kind and the place of the instruction); it is drawn once per
// frame, whatever the number of pieces: what arrives is appended, and the panel keeps only its
// last OUTPUT_LIMIT characters in at most LINE_LIMIT lines, so that a frame costs about the same
// whether the program writes long lines or a line per character. While the reader has scrolled
// up, the panel stands still: what arrives waits until they come back to the end, or the run
// stops.

// A panel of this many characters and lines lays out within a frame while output floods in:
// the lines of 30,000 characters at the width of a wide window number a few hundred.
const OUTPUT_LIMIT = 30000;
const LINE_LIMIT = 500;
const HARD_LIMIT = 4 * OUTPUT_LIMIT;
/// The kinds of output bytes, in the engine's order (OutputKind), then the lines typed into the
/// page, which the engine's thread places among them.
const KINDS = ['program', 'interpreter', 'error', 'run-error', 'typed'];
/// The error lines of the run linked to their place: the last ones drawn.
const LINKED = 20;

/// How many line ends |text| holds.
function lineEnds(text) {
  let count = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) count += 1;
  return count;
}

/// The end of |text| that holds at most |chars| characters and |lines| line ends.
function tailOf(text, chars, lines) {
  const start = Math.max(0, text.length - chars);
  let at = text.length;
  for (let count = 0; count <= lines; ++count) {
    if (at <= start) return text.slice(start);
    at = text.lastIndexOf('\n', at - 1);
    if (at < start) return text.slice(start);
  }
  return text.slice(at + 1);
}

export function createOutput(box, linkError) {
  let queue = [];
  let frame = 0;
  // The text length and the line ends of each child of |box|, and their sums.
  let lengths = [];
  let ends = [];
  let total = 0;
  let totalEnds = 0;
  let decoders = KINDS.map(() => new TextDecoder('utf-8'));

  function atEnd() {
    return box.scrollHeight - box.scrollTop - box.clientHeight < 8;
  }

  function node(kind, text) {
    const span = document.createElement('span');
    span.className = kind === 'run-error' ? 'interpreter run-error' : kind;
    span.textContent = text;
    return span;
  }

  /// The run's error lines become nodes of their own, the last LINKED of them linked to the
  /// place their report gives (|report|, for a line the engine reported): |budget.skip| are
  /// passed over first. The rest of a flood of them shares one node.
  function nodesOf(kind, text, budget, report) {
    if (kind !== 'run-error') return [node(kind, text)];
    const nodes = [];
    let errors = '';
    const flush = () => {
      if (errors) nodes.push(node(kind, errors));
      errors = '';
    };
    for (const line of text.split(/(?<=\n)/)) {
      if (budget.skip > 0) {
        budget.skip -= 1;
        errors += line;
        continue;
      }
      flush();
      // The link stands beside the line, not in it: the line is what the run wrote.
      nodes.push(node(kind, line.replace(/\n$/, '')));
      const link = report ? linkError(report) : null;
      if (link) nodes.push(link);
      if (line.endsWith('\n')) nodes.push(node('interpreter', '\n'));
    }
    flush();
    return nodes;
  }

  /// The pieces of |queue| merged by kind, without what the last |limit| characters and
  /// |lineLimit| line ends leave out; |full| when they leave something out.
  function lastOf(limit, lineLimit) {
    const merged = [];
    let length = 0;
    let lines = 0;
    let full = false;
    for (let i = queue.length - 1; i >= 0 && !full; --i) {
      const { kind, report } = queue[i];
      let { text } = queue[i];
      const cut = tailOf(text, limit - length, lineLimit - lines);
      if (cut.length < text.length) {
        full = true;
        text = cut;
      }
      length += text.length;
      lines += lineEnds(text);
      const first = merged[0];
      if (first && first.kind === kind && !first.report && !report) first.text = text + first.text;
      else merged.unshift({ kind, text, report });
    }
    return { merged, full };
  }

  /// Drops the first children of |box| while it holds more than |limit| characters or
  /// |lineLimit| line ends; the first one left is cut to fit when it is text.
  function trim(limit, lineLimit) {
    let drop = 0;
    while ((total > limit || totalEnds > lineLimit) && drop < lengths.length - 1) {
      total -= lengths[drop];
      totalEnds -= ends[drop];
      drop += 1;
    }
    if (drop > 0) {
      const range = document.createRange();
      range.setStartBefore(box.firstChild);
      range.setEndAfter(box.childNodes[drop - 1]);
      range.deleteContents();
      lengths = lengths.slice(drop);
      ends = ends.slice(drop);
    }
    const first = box.firstChild;
    if ((total > limit || totalEnds > lineLimit) && first && first.tagName === 'SPAN') {
      const text = tailOf(first.textContent, lengths[0] - (total - limit),
                          ends[0] - Math.max(0, totalEnds - lineLimit));
      first.textContent = text;
      total += text.length - lengths[0];
      totalEnds += lineEnds(text) - ends[0];
      lengths[0] = text.length;
      ends[0] = lineEnds(text);
    }
  }

  /// Draws what is queued. While the reader is scrolled up, what arrives waits (its last
  /// OUTPUT_LIMIT characters) until they come back to the end, unless |force|.
  function draw(force = false) {
    frame = 0;
    const follow = atEnd();
    if (!follow && !force) {
      queue = lastOf(OUTPUT_LIMIT, LINE_LIMIT).merged;
      box.dataset.held = 'yes';
      return;
    }
    delete box.dataset.held;
    const limit = follow ? OUTPUT_LIMIT : HARD_LIMIT;
    const lineLimit = follow ? LINE_LIMIT : 4 * LINE_LIMIT;
    const { merged, full } = lastOf(limit, lineLimit);
    queue = [];
    if (full) {
      box.replaceChildren();
      lengths = [];
      ends = [];
      total = 0;
      totalEnds = 0;
    }
    const batch = document.createDocumentFragment();
    let errorLines = 0;
    for (const { kind, text } of merged) if (kind === 'run-error') errorLines += lineEnds(text);
    const budget = { skip: Math.max(0, errorLines - LINKED) };
    for (const { kind, text, report } of merged) {
      for (const piece of nodesOf(kind, text, budget, report)) {
        batch.append(piece);
        const shown = piece.textContent;
        const count = lineEnds(shown);
        lengths.push(shown.length);
        ends.push(count);
        total += shown.length;
        totalEnds += count;
      }
    }
    box.append(batch);
    trim(limit, lineLimit);
    if (follow) box.scrollTop = box.scrollHeight;
  }

  box.addEventListener('scroll', () => {
    if (queue.length > 0 && !frame && atEnd()) frame = requestAnimationFrame(() => draw());
  });

  function add(kind, text, report) {
    if (!text) return;
    queue.push({ kind, text, report });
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
        add(KINDS[piece.kind] || 'program', text.replace(/\r\n/g, '\n'), piece.report);
      }
    },
    clear() {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      queue = [];
      lengths = [];
      ends = [];
      total = 0;
      totalEnds = 0;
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
