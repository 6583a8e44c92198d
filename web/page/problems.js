// The problems list: every finding of the analysis that the editor marks, in the order of the
// text, with its line:column and message. A click on one, or Enter, selects its place in the
// editor. Messages are shown as text.

const $ = (id) => document.getElementById(id);

function span(cls, text) {
  const node = document.createElement('span');
  node.className = cls;
  node.textContent = text;
  return node;
}

/// Shows |problems| (see problemsOf in editor.js); |go(problem)| selects one's place.
export function renderProblems(problems, go) {
  const items = problems.map((problem) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'problem';
    button.dataset.severity = problem.severity;
    button.append(span('where', `${problem.line}:${problem.column}`), ' ',
                  span('severity', problem.severity), ' ', span('text', problem.message));
    button.addEventListener('click', () => go(problem));
    const item = document.createElement('li');
    item.append(button);
    return item;
  });
  if (items.length === 0) {
    const none = document.createElement('li');
    none.className = 'none';
    none.textContent = 'No problems found.';
    items.push(none);
  }
  $('problems').replaceChildren(...items);
  $('problems-count').textContent = problems.length > 0 ? `(${problems.length})` : '';
}
