// What the address's parameters ask of the page, so that a guide or another page can show a
// runnable program: ?program=...&input=...&autorun=1&readonly=1&theme=dark. They are outside
// input. The program and the input only ever become the text of the editor and of the input
// box; a theme is one of THEMES or nothing; a flag is on for 1 or true.

export const THEMES = ['light', 'dark', 'auto'];
/// The parameters that carry a program: they leave the address once it is no longer the
/// program the editor holds.
const PROGRAM_PARAMETERS = ['program', 'input', 'autorun'];

function flag(value) {
  return value === '1' || value === 'true';
}

/// The parameters of |search| (location.search): {program, input (strings, or null when not
/// given), autorun, readonly (booleans), theme (one of THEMES, or null), unknownTheme (the
/// value given when it is none of them, or null)}.
export function readParameters(search) {
  const given = new URLSearchParams(search);
  const theme = given.get('theme');
  const known = THEMES.includes(theme);
  return {
    program: given.get('program'),
    input: given.get('input'),
    autorun: flag(given.get('autorun')),
    readonly: flag(given.get('readonly')),
    theme: known ? theme : null,
    unknownTheme: theme !== null && !known ? theme : null,
  };
}

/// |search| without the parameters that carry a program, '' when nothing is left.
export function withoutProgram(search) {
  const kept = new URLSearchParams(search);
  for (const name of PROGRAM_PARAMETERS) kept.delete(name);
  const rest = kept.toString();
  return rest ? `?${rest}` : '';
}

/// Colours of |theme| ('auto' or null: the system's choice).
export function applyTheme(theme) {
  if (theme === 'light' || theme === 'dark') document.documentElement.dataset.theme = theme;
  else delete document.documentElement.dataset.theme;
}
