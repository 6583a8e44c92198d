// The program and input kept in the browser's local storage, so that a reload finds them.
// Storage that is full or forbidden keeps nothing and says nothing: the page works without it.

const KEY = 'stackrun.playground.v1';

export function loadKept() {
  try {
    const kept = JSON.parse(localStorage.getItem(KEY));
    if (kept && typeof kept.program === 'string' && typeof kept.input === 'string') return kept;
  } catch {
    // nothing kept, or not readable
  }
  return null;
}

let timer = 0;
let pending = null;  // reads what is to be kept, until it is written

function write(read) {
  try {
    localStorage.setItem(KEY, JSON.stringify(read()));
  } catch {
    // full or forbidden
  }
}

/// Keeps program and input a moment after the last change.
export function keep(read) {
  clearTimeout(timer);
  pending = read;
  timer = setTimeout(keepPending, 300);
}

/// Keeps at once what waits for its moment: the page is going away or out of sight.
export function keepPending() {
  clearTimeout(timer);
  if (pending) write(pending);
  pending = null;
}

/// Keeps program and input now.
export function keepNow(read) {
  pending = read;
  keepPending();
}
