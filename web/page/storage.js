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

/// Keeps program and input a moment after the last change.
export function keep(read) {
  clearTimeout(timer);
  timer = setTimeout(() => {
    try {
      localStorage.setItem(KEY, JSON.stringify(read()));
    } catch {
      // full or forbidden
    }
  }, 300);
}
