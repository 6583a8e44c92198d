// Writes the site into the folder given first: the page and its workers bundled with esbuild,
// the HTML and style, the guides the help shows (the tutorial, the idiom card and the language
// guide, with the pictures of docs/pictures/ and the ready tables of examples/tables/ as
// tables.json), and the examples given after it (the .txt files, and index.json beside them
// when there is one) as examples.json.
import { build } from 'esbuild';
import {
  copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync,
} from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [site, ...given] = process.argv.slice(2);
mkdirSync(site, { recursive: true });

await build({
  entryPoints: {
    app: join(here, 'page/app.js'),
    worker: join(here, 'page/worker.js'),
    analysis_worker: join(here, 'page/analysis_worker.js'),
  },
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'chrome100',
  outdir: site,
  legalComments: 'eof',
  logLevel: 'warning',
});
for (const file of ['index.html', 'style.css', 'sw.js']) {
  copyFileSync(join(here, 'page', file), join(site, file));
}
const docs = join(here, '../docs');
for (const guide of ['tutorial.md', 'idioms.md', 'language.md']) {
  copyFileSync(join(docs, guide), join(site, guide));
}
mkdirSync(join(site, 'pictures'), { recursive: true });
for (const file of readdirSync(join(docs, 'pictures')).filter((name) => name.endsWith('.svg'))) {
  copyFileSync(join(docs, 'pictures', file), join(site, 'pictures', file));
}
const tablesDir = join(here, '../examples/tables');
writeFileSync(join(site, 'tables.json'), JSON.stringify(Object.fromEntries(
  readdirSync(tablesDir).filter((name) => name.endsWith('.txt')).sort()
    .map((name) => [basename(name, '.txt'), readFileSync(join(tablesDir, name), 'utf8')]))));

/// The examples as the menu lists them: {file, group, title, input, text}. With an index, its
/// entries in its order; without one, every .txt file by name, with no input.
function examples(files) {
  const texts = files.filter((path) => path.endsWith('.txt'));
  const index = join(dirname(texts[0] || files[0] || here), 'index.json');
  const read = (file) => readFileSync(join(dirname(index), file), 'utf8');
  if (!existsSync(index)) {
    return texts.sort().map((path) => ({ file: basename(path), group: '', title: basename(path),
                                         input: '', text: readFileSync(path, 'utf8') }));
  }
  return JSON.parse(readFileSync(index, 'utf8')).map((entry) => ({
    file: entry.file,
    group: entry.group || '',
    title: entry.title || entry.file,
    input: entry.input || '',
    text: read(entry.file),
  }));
}
writeFileSync(join(site, 'examples.json'), JSON.stringify(examples(given)));
