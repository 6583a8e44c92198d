// A small Markdown reader for the guides and the hover texts: headings, paragraphs, lists,
// tables, fenced code, inline code and bold; links as their text. It builds DOM nodes whose
// text is set as text, so nothing in the Markdown becomes markup: an HTML comment is left out
// whole, and no other HTML is read as such.
//
// For the page (option |page|), the guides say more than a plain reader sees:
// - `<!-- page: leave out -->` ... `<!-- page: end -->` is a passage for the command line that
//   the page leaves out;
// - `<!-- page: show` ... `-->` is Markdown that only the page shows (other readers see a
//   comment), the page's own words in place of the passage before it;
// - a fenced block is a program (info `stackrun`, with an optional file name and `tables=`),
//   the lines it reads (`input`), what it writes (`output`), the output an exercise asks for
//   (`expected NAME`), or a command line; each is drawn and labelled as what it is, and
//   |actions| may add buttons to a program or an exercise;
// - a line that is only a link into the served playground is left out (Open does the same);
// - a line that is only an image of docs/pictures/ shows that picture.

function inline(parent, text) {
  // Code spans first (their contents stay as written), then **bold** and links.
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

const FENCE = /^```/;
const LEAVE_OUT = /^<!-- page: leave out -->\s*$/;
const LEAVE_OUT_END = /^<!-- page: end -->\s*$/;
const SHOW = /^<!-- page: show\b(.*)$/;

/// The lines of |markdown| without its HTML comments; for the page, with its passages for the
/// command line left out and its own ones in. Fenced blocks are kept as written.
export function pageLines(markdown, page) {
  const lines = markdown.replace(/\r\n?/g, '\n').split('\n');
  const out = [];
  let fenced = false;
  for (let i = 0; i < lines.length; ++i) {
    const line = lines[i];
    if (FENCE.test(line)) fenced = !fenced;
    if (fenced || FENCE.test(line)) {
      out.push(line);
      continue;
    }
    if (page && LEAVE_OUT.test(line)) {
      while (i + 1 < lines.length && !LEAVE_OUT_END.test(lines[i + 1])) ++i;
      ++i;
      continue;
    }
    const show = line.match(SHOW);
    if (show) {
      // The page's own words: up to the line that closes the comment.
      const shown = [show[1]];
      while (!shown[shown.length - 1].includes('-->') && i + 1 < lines.length) shown.push(lines[++i]);
      shown[shown.length - 1] = shown[shown.length - 1].replace(/-->.*$/, '');
      if (page) out.push(...shown.map((text) => text.trim()).filter((text, n) => n > 0 || text));
      continue;
    }
    if (line.trimStart().startsWith('<!--')) {
      // A comment of its own: every line up to the one that closes it.
      let rest = line.slice(line.indexOf('<!--') + 4);
      while (!rest.includes('-->') && i + 1 < lines.length) rest = lines[++i];
      const after = rest.slice(rest.indexOf('-->') + 3);
      if (after.trim()) out.push(after);
      continue;
    }
    out.push(line.replace(/<!--.*?-->/g, ''));
  }
  return out;
}

/// The fenced block at lines[i]: {info, words, text, end} (end: the line after the closing fence).
function fencedBlock(lines, i) {
  const info = lines[i].slice(3).trim();
  const code = [];
  let j = i + 1;
  for (; j < lines.length && !FENCE.test(lines[j]); ++j) code.push(lines[j]);
  return { info, words: info.split(/\s+/).filter(Boolean), lines: code, end: j + 1 };
}

/// The kind of a fenced block as the guides mark them.
function kindOf(block) {
  const first = block.words[0] || '';
  if (['stackrun', 'input', 'output', 'expected'].includes(first)) return first;
  return block.lines.length > 0 && /^\$ /.test(block.lines[0]) ? 'shell' : 'code';
}

const CAPTIONS = {
  stackrun: 'Program',
  input: 'Input: the lines it reads',
  output: 'Output',
  expected: 'Expected output',
  shell: 'On the command line',
  code: 'On the command line',
};

function figure(kind, caption, text, extra = []) {
  const node = document.createElement('figure');
  node.className = `block ${kind}`;
  const label = document.createElement('figcaption');
  const words = document.createElement('span');
  words.className = 'block-label';
  words.textContent = caption;
  label.append(words, ...extra);
  node.append(label);
  if (text === '') {
    // Nothing to show in a box: say so in words.
    const none = document.createElement('p');
    none.className = 'nothing';
    none.textContent = kind === 'output' ? 'Nothing: the program writes no bytes.' : 'Nothing.';
    node.append(none);
  } else {
    const pre = document.createElement('pre');
    pre.textContent = text;
    node.append(pre);
  }
  return node;
}

/// Whether |src| names a picture of docs/pictures/, which the site serves beside the guides.
function isPicture(src) {
  return /^pictures\/[a-z0-9-]+\.svg$/.test(src);
}

function picture(alt, src) {
  const node = document.createElement('figure');
  node.className = 'picture';
  const img = document.createElement('img');
  img.alt = alt;
  img.src = src;
  node.append(img);
  return node;
}

/// The fenced block at lines[i], drawn; a program takes the input block after it, an exercise
/// the one before it. Returns the line after the block.
function blocks(out, lines, i, context, options) {
  const block = fencedBlock(lines, i);
  const kind = kindOf(block);
  const text = block.lines.join('\n');
  const body = text === '' ? '' : `${text}\n`;
  let extra = [];
  let caption = CAPTIONS[kind];
  if (kind === 'stackrun') {
    const name = block.words.find((word) => word.endsWith('.txt'));
    const tables = (block.words.find((word) => word.startsWith('tables=')) || '')
      .slice(7).split(',').filter(Boolean);
    if (name) caption = `Program ${name}`;
    if (tables.length) caption += ` (calls the tables ${tables.join(', ')})`;
    const next = FENCE.test(lines[block.end] || '') ? fencedBlock(lines, block.end) : null;
    const input = next && kindOf(next) === 'input' ? `${next.lines.join('\n')}\n` : '';
    if (options.actions) extra = options.actions({ kind: 'program', program: body, input, name, tables });
  } else if (kind === 'expected') {
    const exercise = { kind: 'exercise', name: block.words[1] || '', title: context.heading,
                       expected: text, input: context.lastInput };
    if (options.actions) extra = options.actions(exercise);
  }
  const node = figure(kind === 'stackrun' ? 'program' : kind, caption, text, extra);
  if (kind === 'expected') node.dataset.exercise = block.words[1] || '';
  out.append(node);
  // The lines an exercise reads: an input block that follows no program, up to the next block.
  context.lastInput = kind === 'input' && context.lastKind !== 'stackrun' ? body : '';
  context.lastKind = kind;
  return block.end;
}

const PLAYGROUND_LINK = /^\[Open in the playground\]\(http:\/\/127\.0\.0\.1:\d+\/#[^)]*\)\s*$/;
const IMAGE = /^!\[([^\]]*)\]\(([^)\s]+)\)\s*$/;

/// The nodes of |markdown|, in a fragment. |options|: page (the page's reading of the guides,
/// above), actions (buttons for a program or an exercise: a function of what the block holds
/// that returns nodes).
export function renderMarkdown(markdown, options = {}) {
  const out = document.createDocumentFragment();
  const lines = pageLines(markdown, Boolean(options.page));
  const context = { heading: '', lastInput: '', lastKind: '' };
  for (let i = 0; i < lines.length;) {
    const line = lines[i];
    if (FENCE.test(line)) {
      i = options.page ? blocks(out, lines, i, context, options) : plainBlock(out, lines, i);
      continue;
    }
    if (/^#{1,6} /.test(line)) {
      const level = line.indexOf(' ');
      context.heading = line.slice(level + 1).trim();
      out.append(element(`h${Math.min(6, level + 2)}`, context.heading));
      i += 1;
    } else if (options.page && PLAYGROUND_LINK.test(line)) {
      i += 1;
    } else if (options.page && IMAGE.test(line)) {
      const [, alt, src] = line.match(IMAGE);
      out.append(isPicture(src) ? picture(alt, src) : element('p', alt));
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

/// A fenced block as a plain reader shows it: its text in a box.
function plainBlock(out, lines, i) {
  const block = fencedBlock(lines, i);
  const pre = document.createElement('pre');
  pre.textContent = block.lines.join('\n');
  out.append(pre);
  return block.end;
}
