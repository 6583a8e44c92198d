// The run statistics: the steps executed and, counted while this panel is open, the
// instructions by kind, the deepest command-run nesting and the deepest stacks. While it is
// open the engine runs the plain loop with a counting observer, which is slower; closed, the
// fast engine runs untouched. Counting begun during a run counts from that step on, and says so.

const $ = (id) => document.getElementById(id);

export function statsOpen() {
  return $('stats').open;
}

/// |send(message)| tells the engine's worker to count or not ({type: 'count', on}).
export function connectStats(send) {
  $('stats').addEventListener('toggle', () => {
    send({ type: 'count', on: statsOpen() });
    if (statsOpen() && !$('stats-body').hasChildNodes()) clearStats();
  });
}

function paragraph(id, text) {
  const node = document.createElement('p');
  node.id = id;
  node.textContent = text;
  return node;
}

const number = (value) => value.toLocaleString('en-US');

function kindsTable(kinds, steps) {
  const table = document.createElement('table');
  table.id = 'stats-kinds';
  table.createCaption().textContent = 'Instructions by kind';
  const head = table.createTHead().insertRow();
  for (const text of ['Instruction', 'Written', 'Executed', 'Share']) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = text;
    head.append(th);
  }
  const body = table.createTBody();
  for (const kind of [...kinds].sort((a, b) => b.count - a.count || a.name.localeCompare(b.name))) {
    const row = body.insertRow();
    const name = document.createElement('th');
    name.scope = 'row';
    name.textContent = kind.name;
    const form = document.createElement('code');
    form.textContent = kind.form;
    row.append(name);
    row.insertCell().append(form);
    row.insertCell().textContent = number(kind.count);
    row.insertCell().textContent = `${((100 * kind.count) / steps).toFixed(1)}%`;
  }
  return table;
}

/// Shows what |state| (a worker's state message) holds of the run, while the panel is open.
export function renderStats(state) {
  if (!statsOpen()) return;
  const shown = [paragraph('stats-steps', `Steps executed: ${number(state.steps)}`)];
  const counts = state.counts;
  if (!counts) {
    shown.push(paragraph('stats-note', 'Counting starts with the next Run or Step.'));
  } else {
    if (counts.from > 0) {
      shown.push(paragraph('stats-note', `Counted from step ${number(counts.from)} on, when this ` +
        `panel opened: ${number(counts.steps)} steps. Run again to count the whole run.`));
    }
    shown.push(paragraph('stats-nesting', `Deepest command-run nesting: ${number(counts.deepestRuns)}`),
      paragraph('stats-stacks', `Deepest stacks: primary ${number(counts.deepestPrimary)} bytes, ` +
        `secondary ${number(counts.deepestSecondary)} bytes`));
    if (counts.kinds.length > 0) shown.push(kindsTable(counts.kinds, counts.steps));
  }
  $('stats-body').replaceChildren(...shown);
}

/// No run to tell of.
export function clearStats() {
  $('stats-body').replaceChildren(
    paragraph('stats-note', 'Instructions are counted while this panel is open, from the next ' +
      'Run or Step on; counting takes the slower plain loop.'));
}
