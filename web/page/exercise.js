// The exercise under way: started from the help, it compares the output of each run that ends
// with the output the exercise asks for, and says in a line above the output panel whether
// they match. The comparison is of what the program and the interpreter write between
// `Executing` and the closing lines, with line ends as LF, as the guide shows output.

const $ = (id) => document.getElementById(id);

let active = null;  // {title, expected}
let lastPhase = '';

/// The line that speaks for the exercise, made when first needed.
function statusBox() {
  let box = $('exercise');
  if (box) return box;
  box = document.createElement('div');
  box.id = 'exercise';
  box.setAttribute('role', 'status');
  const text = document.createElement('span');
  text.id = 'exercise-text';
  const stop = document.createElement('button');
  stop.type = 'button';
  stop.id = 'exercise-stop';
  stop.textContent = 'Stop checking';
  stop.addEventListener('click', stopExercise);
  box.append(text, ' ', stop);
  $('output').before(box);
  return box;
}

function say(text, result) {
  const box = statusBox();
  box.hidden = false;
  box.dataset.result = result;
  $('exercise-text').textContent = text;
}

/// What the run wrote between the opening and the closing lines, or null when the console does
/// not show a whole run (it has not ended, or its start was left out of the panel).
export function programOutput(shown) {
  const match = shown.match(/^(?:ERROR: Unclosed comment[^\n]*\n)?Executing [^\n]*\n\n([\s\S]*)\n\nExecution complete\.\n>/);
  return match ? match[1] : null;
}

/// A text as one line, its line ends shown as ⏎.
function oneLine(text) {
  const line = text.replace(/\n/g, '⏎');
  return line.length > 60 ? `${line.slice(0, 60)}…` : line;
}

function shownRun() {
  return [...document.querySelectorAll('#output span.program, #output span.interpreter')]
    .map((span) => span.textContent).join('');
}

function check() {
  const got = programOutput(shownRun());
  const { title, expected } = active;
  if (got === expected) {
    say(`${title}: your output matches what the exercise asks for.`, 'match');
  } else if (got === null) {
    say(`${title}: the run did not end as a whole run does, so its output cannot be compared.`,
        'mismatch');
  } else {
    say(`${title}: not yet. Expected “${oneLine(expected)}”, your run wrote “${oneLine(got)}”.`,
        'mismatch');
  }
}

/// Starts checking the runs against |exercise| ({title, expected}).
export function startExercise(exercise) {
  active = exercise;
  lastPhase = '';
  say(`${exercise.title}: run your program; its output is compared with the expected output.`,
      'waiting');
}

export function stopExercise() {
  active = null;
  if ($('exercise')) $('exercise').hidden = true;
}

new MutationObserver(() => {
  const { phase, running } = document.body.dataset;
  const ended = running === 'no' && (phase === 'ended' || phase === 'atPrompt');
  if (active && ended && phase !== lastPhase) check();
  lastPhase = phase;
}).observe(document.body, { attributes: true, attributeFilter: ['data-phase', 'data-running'] });
