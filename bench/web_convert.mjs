// The page's engine against the native command: a table of ROWS rows (10^6 unless
// given) to KML and to KMZ, in headless Chromium through window.pinscribe.convert on the
// File the page's input holds, and by the native command on the same file. Prints one
// line a form: the times, their ratio, the sizes, and the peak of the WebAssembly memory;
// last the pyramid, whose sort's runs are in the browser's memory beside the engine's.
//   node bench/web_convert.mjs SITE NATIVE [ROWS [ONLY]]      (scripts/web.sh bench)
// ONLY, a regular expression, keeps the lines whose form and options it matches: pyramid.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const puppeteer = createRequire(path.join(here, '../web/package.json'))('puppeteer-core');
const [site, nativeArg, rowsArg = '1000000', only = ''] = process.argv.slice(2);
const native = path.resolve(nativeArg);
const rows = Number(rowsArg);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pinscribe-web-bench-'));
const table = path.join(work, 'points.csv');
{
  const out = fs.openSync(table, 'w');
  fs.writeSync(out, 'name,lat,lon,category,value\n');
  let chunk = [];
  for (let i = 0; i < rows; ++i) {
    chunk.push(`point ${i},${((i * 7919) % 170000) / 1000 - 85},${((i * 104729) % 359000) / 1000 - 179.5},c${i % 12},${i % 1000}`);
    if (chunk.length === 50000) fs.writeSync(out, chunk.join('\n') + '\n'), (chunk = []);
  }
  if (chunk.length) fs.writeSync(out, chunk.join('\n') + '\n');
  fs.closeSync(out);
}
const server = spawn('/usr/bin/python3', [path.join(here, '../web/serve.py'), site, '0'], {stdio: ['ignore', 'pipe', 'inherit']});
const origin = await new Promise((resolve) => server.stdout.once('data', (d) => resolve(new URL(String(d).trim()).origin)));
const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: ['--no-sandbox']});
const page = await browser.newPage();
await page.goto(origin + '/index.html', {waitUntil: 'load'});
await page.waitForSelector('body[data-state="ready"]');
await (await page.$('#file')).uploadFile(table);
await page.waitForFunction(() => document.getElementById('file').files.length === 1);
const size = fs.statSync(table).size;
console.log(`web bench: ${rows} rows, ${(size / 2 ** 20).toFixed(1)} MiB of CSV, ${os.cpus().length} cores`);
for (const [form, extra] of [['KML', []], ['KMZ', []], ['KML', ['--colour-by', 'category']], ['KMZ', ['--colour-by', 'category']],
                              ['KMZ', ['--pyramid']]]) {
  if (!new RegExp(only).test(`${form} ${extra.join(' ')}`)) continue;
  const output = 'points.' + form.toLowerCase();
  const args = [...extra, '-q', '-o', output];
  const t0 = process.hrtime.bigint();
  const r = spawnSync(native, ['points.csv', ...args], {cwd: work});
  const nativeSeconds = Number(process.hrtime.bigint() - t0) / 1e9;
  if (r.status !== 0) throw new Error(`native: ${r.stderr}`);
  const nativeBytes = fs.statSync(path.join(work, output)).size;
  // The page has one thread (no shared memory without cross-origin isolation): the
  // command on one core too.
  const t1 = process.hrtime.bigint();
  spawnSync('taskset', ['-c', '0', native, 'points.csv', ...args], {cwd: work});
  const oneCore = Number(process.hrtime.bigint() - t1) / 1e9;
  const web = await page.evaluate(async (args) => {
    const t = performance.now();
    const result = await window.pinscribe.convert(document.getElementById('file').files[0], args);
    return {seconds: (performance.now() - t) / 1000, status: result.status, bytes: result.blob?.size, memory: result.memory};
  }, args);
  if (web.status !== 0) throw new Error(`page: status ${web.status}`);
  console.log(`${form.padEnd(4)} ${(extra.join(' ') || 'plain').padEnd(22)} page ${web.seconds.toFixed(2)} s, native ${nativeSeconds.toFixed(2)} s ` +
              `(${(web.seconds / nativeSeconds).toFixed(2)}x), native on one core ${oneCore.toFixed(2)} s ` +
              `(${(web.seconds / oneCore).toFixed(2)}x); ${web.bytes} bytes (native ${nativeBytes}); ` +
              `wasm memory peak ${(web.memory / 2 ** 20).toFixed(0)} MiB`);
}
await browser.close();
server.kill();
fs.rmSync(work, {recursive: true, force: true});
