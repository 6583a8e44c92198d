// A small Markdown reader for the guide and the hover texts: headings, paragraphs, lists,
// tables, fenced code, inline code and bold; links as their text. It builds DOM nodes whose
// text is set as text, so nothing in the Markdown becomes markup.

function inline(parent, text) {
  // Code spans first (their contents stay as written), then **bold** and *emphasis*.
  const pattern = /(``? ?)([^`]+?)\1|\*\*([^*]+)\*\*|\[([^\]]+)\]\(([^)\s]+)\)/g;
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > last) parent.append(text.slice(last, match.index));
    if (match[2] !== undefined) {
      const code = document.createElement('code');
      code.textContent = match[1].length > 1 ? match[2].trim() : match[2];
      parent.append(code);
    } else if (match[3] !== undefined) {
      const bold = document.createElement('strong');
      bold.textContent = match[3];
      parent.append(bold);
    } else {
      parent.append(link(match[4]));
    }
    last = match.index + match[0].length;
  }
  if (last < text.length) parent.append(text.slice(last));
  return parent;
}

/// A link as its text: the guide's links lead to files the site does not serve.
function link(text) {
  const span = document.createElement('span');
  span.textContent = text;
  return span;
}

/// The cells of a table row, with `|` inside code spans kept.
function cells(row) {
  const out = [];
  let cell = '';
  let code = false;
  for (const ch of row.trim().replace(/^\|/, '').replace(/\|$/, '')) {
    if (ch === '`') code = !code;
    if (ch === '|' && !code) {
      out.push(cell.trim());
      cell = '';
    } else {
      cell += ch;
    }
  }
  out.push(cell.trim());
  return out;
}

function element(tag, text) {
  return inline(document.createElement(tag), text);
}

function table(rows) {
  const node = document.createElement('table');
  const head = node.createTHead().insertRow();
  for (const text of cells(rows[0])) {
    const th = element('th', text);
    th.scope = 'col';
    head.append(th);
  }
  const body = node.createTBody();
  for (const row of rows.slice(2)) {
    const tr = body.insertRow();
    for (const text of cells(row)) tr.append(element('td', text));
  }
  return node;
}

/// The nodes of |markdown|, in a fragment.
export function renderMarkdown(markdown) {
  const out = document.createDocumentFragment();
  const lines = markdown.replace(/\r\n?/g, '\n').split('\n');
  for (let i = 0; i < lines.length;) {
    const line = lines[i];
    if (line.startsWith('```')) {
      const code = [];
      for (i += 1; i < lines.length && !lines[i].startsWith('```'); ++i) code.push(lines[i]);
      const pre = document.createElement('pre');
      pre.textContent = code.join('\n');
      out.append(pre);
      i += 1;
    } else if (/^#{1,6} /.test(line)) {
      const level = line.indexOf(' ');
      out.append(element(`h${Math.min(6, level + 2)}`, line.slice(level + 1)));
      i += 1;
    } else if (line.startsWith('|') && (lines[i + 1] || '').startsWith('|-')) {
      const rows = [];
      for (; i < lines.length && lines[i].startsWith('|'); ++i) rows.push(lines[i]);
      out.append(table(rows));
    } else if (/^\s*([-*]|\d+\.) /.test(line)) {
      const ordered = /^\s*\d+\. /.test(line);
      const list = document.createElement(ordered ? 'ol' : 'ul');
      for (; i < lines.length && /^\s*([-*]|\d+\.) /.test(lines[i]); ++i) {
        let text = lines[i].replace(/^\s*([-*]|\d+\.) /, '');
        while (i + 1 < lines.length && /^\s{2,}\S/.test(lines[i + 1])) text += ` ${lines[++i].trim()}`;
        list.append(element('li', text));
      }
      out.append(list);
    } else if (line.trim() === '') {
      i += 1;
    } else {
      const text = [];
      for (; i < lines.length && lines[i].trim() !== '' && !/^(#{1,6} |```|\||\s*([-*]|\d+\.) )/.test(lines[i]); ++i) {
        text.push(lines[i]);
      }
      if (text.length === 0) text.push(lines[i++]);
      out.append(element('p', text.join(' ')));
    }
  }
  return out;
}
