// The lines typed for the program's reads, recalled with the arrow keys as a terminal recalls
// them: ArrowUp goes to the line typed before, ArrowDown back towards the newest and then to
// what was being typed. The newest lines are kept in local storage, so a reload finds them;
// storage that is full or forbidden keeps nothing and the recall works for this page alone.

const KEY = 'stackrun.playground.lines.v1';
const KEPT = 100;

function load() {
  try {
    const lines = JSON.parse(localStorage.getItem(KEY));
    if (Array.isArray(lines)) return lines.filter((line) => typeof line === 'string').slice(-KEPT);
  } catch {
    // nothing kept, or not readable
  }
  return [];
}

function save(lines) {
  try {
    localStorage.setItem(KEY, JSON.stringify(lines));
  } catch {
    // full or forbidden
  }
}

/// Recall in |field|; the caller tells of each line sent.
export function attachInputHistory(field) {
  let lines = load();
  let at = lines.length;  // lines.length: the line being typed, kept in draft while away
  let draft = '';
  field.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const to = at + (event.key === 'ArrowUp' ? -1 : 1);
    if (to < 0 || to > lines.length) return;
    event.preventDefault();
    if (at === lines.length) draft = field.value;
    at = to;
    field.value = at === lines.length ? draft : lines[at];
    field.setSelectionRange(field.value.length, field.value.length);
  });
  return {
    /// |line| was sent: it becomes the newest, unless it is empty or repeats the newest.
    sent(line) {
      if (line !== '' && line !== lines[lines.length - 1]) lines = [...lines, line].slice(-KEPT);
      at = lines.length;
      draft = '';
      save(lines);
    },
  };
}
