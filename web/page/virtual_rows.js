// Rows in a scrolled box, of which only those in sight (and a few around them) are drawn, so
// that a list of millions costs a frame what a screenful costs. Every row has the height of
// the first one drawn. Past MAX_HEIGHT pixels (browsers lay out no taller element) the
// scrollbar stands for the rows in proportion.

const MAX_HEIGHT = 8e6;
const AROUND = 8;

/// |box| scrolls; |body| holds the rows between two spacers. |makeRow(i)| makes row |i|,
/// |makeSpacer()| an empty element whose height can be set, such as a table row with a cell.
export function createVirtualRows(box, body, { makeRow, makeSpacer }) {
  let count = 0;
  let rowHeight = 0;
  let frame = 0;
  const above = makeSpacer();
  const below = makeSpacer();

  /// The first row in sight and the pixels above it.
  function inSight() {
    const seen = Math.ceil(box.clientHeight / rowHeight) + 1;
    const full = count * rowHeight;
    // Where the rows begin in the box's content: below a table's head, say.
    const offset = body.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    const top = Math.max(0, box.scrollTop - offset);
    if (full <= MAX_HEIGHT) return { first: Math.floor(top / rowHeight), seen, pixels: null };
    const room = Math.max(1, MAX_HEIGHT - box.clientHeight);
    const first = Math.round((Math.min(top, room) / room) * Math.max(0, count - seen));
    return { first, seen, pixels: Math.min(top, room) };
  }

  function draw() {
    frame = 0;
    if (count === 0) {
      body.replaceChildren();
      return;
    }
    if (rowHeight === 0) {
      body.replaceChildren(makeRow(0));
      rowHeight = body.firstChild.getBoundingClientRect().height || 20;
    }
    const { first, seen, pixels } = inSight();
    const from = Math.max(0, first - AROUND);
    const to = Math.min(count, first + seen + AROUND);
    const rows = [];
    for (let i = from; i < to; ++i) rows.push(makeRow(i));
    const total = Math.min(count * rowHeight, MAX_HEIGHT);
    const top = pixels === null ? from * rowHeight : Math.max(0, pixels - (first - from) * rowHeight);
    above.style.height = `${top}px`;
    below.style.height = `${Math.max(0, total - top - rows.length * rowHeight)}px`;
    body.replaceChildren(above, ...rows, below);
  }

  box.addEventListener('scroll', () => {
    if (!frame) frame = requestAnimationFrame(draw);
  });

  return {
    /// Draws |rows| rows anew, now.
    show(rows) {
      count = rows;
      if (frame) cancelAnimationFrame(frame);
      draw();
    },
    /// Draws the rows in sight again, at the next frame.
    redraw() {
      if (!frame) frame = requestAnimationFrame(draw);
    },
    /// Whether the last row is in sight.
    atEnd() {
      return box.scrollHeight - box.scrollTop - box.clientHeight < Math.max(8, rowHeight);
    },
    toEnd() {
      box.scrollTop = box.scrollHeight;
      draw();
    },
  };
}
