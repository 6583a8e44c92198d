// Writes the site into the folder given first: the page and its worker bundled with esbuild,
// the HTML and style, and the examples given after it as examples.json.
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [site, ...examples] = process.argv.slice(2);
mkdirSync(site, { recursive: true });

await build({
  entryPoints: { app: join(here, 'page/app.js'), worker: join(here, 'page/worker.js') },
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'chrome100',
  outdir: site,
  legalComments: 'eof',
  logLevel: 'warning',
});
for (const file of ['index.html', 'style.css']) {
  copyFileSync(join(here, 'page', file), join(site, file));
}
const list = examples.sort().map((path) => ({ name: basename(path), text: readFileSync(path, 'utf8') }));
writeFileSync(join(site, 'examples.json'), JSON.stringify(list));
