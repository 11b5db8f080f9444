// The page end to end, in Debian's headless Chromium driven by puppeteer-core:
//   node web/test/run.mjs SITE NATIVE [--screenshot PNG]
// SITE is the built page (scripts/web.sh build), NATIVE the native pinscribe command.
// For each case of the table the table is chosen through the page's file input, the
// form set, the conversion run and the download taken; its bytes must be the native
// command's for the arguments the page ran (a KMZ's entries compared one by one), and
// the command's messages the page shows the native command's too. A bad table shows
// the command's message and offers no download. No request may leave the page's origin,
// and the progress bar must reach its end. Prints one line a case; exit 1 on a failure.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [site, nativeArg, ...rest] = process.argv.slice(2);
const native = nativeArg && path.resolve(nativeArg);
const screenshot = rest[0] === '--screenshot' ? path.resolve(rest[1]) : null;
if (!site || !native) {
  console.error('usage: node run.mjs SITE NATIVE [--screenshot PNG]');
  process.exit(2);
}
const examples = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../examples');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pinscribe-web-test-'));

// The fixtures: small, each showing what its case is about.
const cp1252 = (text) => Buffer.from([...text].map((c) => ({'é': 0xe9, 'ö': 0xf6, 'ü': 0xfc, 'ß': 0xdf, '€': 0x80})[c] ?? c.charCodeAt(0)));
const fixtures = {
  'cities.csv': fs.readFileSync(path.join(examples, 'cities.csv')),
  // A spreadsheet's export in Western Europe: semicolons, decimal commas, cp1252.
  'export.csv': cp1252('Name;Breite;Länge;Kategorie\r\nMünchen;48,1372;11,5756;Stadt\r\nKöln;50,9375;6,9603;Stadt\r\n' +
                       'Café Größe;52,52;13,405;Café\r\nPreis €;47,3769;8,5417;Laden\r\n'),
  // One cell of ISO 6709 a row: degrees, degrees and minutes, with seconds.
  'iso6709.csv': 'name,position\nBerlin,+52.52+013.405/\nPotsdam,+5224+01304/\nSummit,+275916+0865640+8850/\n',
  // A grid's eastings and northings.
  'utm.csv': 'name,easting,northing\nBerlin,391776,5820073\nDresden,411389,5656543\n',
  // No column the command takes for a position.
  'bad.csv': 'what,when\nsomething,today\n',
  // A file name that would be an option on a command line.
  '-q.csv': 'name,lat,lon\nA,1,2\n',
};
for (const [name, bytes] of Object.entries(fixtures)) fs.writeFileSync(path.join(work, name), bytes);
// Large enough for the cancel to find the run still going.
const big = ['name,lat,lon,group'];
for (let i = 0; i < 400000; ++i) big.push(`p${i},${(i % 170) - 85 + (i % 7) / 10},${(i % 359) - 179.5},g${i % 9}`);
fs.writeFileSync(path.join(work, 'big.csv'), big.join('\n') + '\n');
// A KML of some 15 MB: handed out in several parts, and drawn from the flat cut's sample.
fs.writeFileSync(path.join(work, 'mid.csv'), big.slice(0, 40001).join('\n') + '\n');

const cases = [
  {name: 'cities: folders, colours, balloons', file: 'cities.csv', form: 'kml', set: {
    'folder-column': 'continent', 'colour-by': 'continent', balloon: '{name}, {country}: {population} people. {description}'},
   commandLine: "pinscribe cities.csv --folder-column continent --colour-by continent --balloon '{name}, {country}: {population} people. {description}' -v -o cities.kml",
   screenshot: true},
  {name: 'decimal-comma cp1252 export', file: 'export.csv', form: 'kml', set: {encoding: 'cp1252', 'decimal-comma': true, 'colour-by': 'Kategorie',
                                                                              'lat-column': 'Breite', 'lon-column': 'Länge'},
   commandLine: "pinscribe export.csv --delimiter ';' --encoding cp1252 --decimal-comma --lat-column Breite --lon-column 'Länge' --colour-by Kategorie -v -o export.kml"},
  {name: 'ISO 6709 positions', file: 'iso6709.csv', form: 'kml', set: {'doc-name': 'Peaks and towns'}},
  {name: 'KMZ', file: 'cities.csv', form: 'kmz', set: {'colour-by': 'continent', 'scale-by': 'population'}},
  {name: 'pyramid', file: 'cities.csv', form: 'pyramid', set: {'tile-points': '8', 'rank-by': 'population'}},
  {name: 'flat cut', file: 'cities.csv', form: 'kml', set: {'max-points': '10', extra: '--precision 4'}},
  {name: 'a KML of several parts', file: 'mid.csv', form: 'kml', set: {'folder-column': 'group'}},
  {name: 'UTM', file: 'utm.csv', form: 'kml', set: {extra: '--utm-zone 33N'}},
  {name: 'bad table', file: 'bad.csv', form: 'kml', set: {}, fails: true},
  {name: 'a file named like an option', file: '-q.csv', form: 'kml', set: {},
   commandLine: 'pinscribe ./-q.csv -o -q.kml'},
  // The page has no PROJ, the native command has: its own message, not the command's.
  {name: '--crs refused', file: 'utm.csv', form: 'kml', set: {extra: '--crs EPSG:3857'}, fails: true,
   message: /--crs EPSG:3857: this pinscribe is built without PROJ/},
];

function zipEntries(file) {
  const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, zipfile, hashlib
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(i.filename, hashlib.sha256(zipfile.ZipFile(sys.argv[1]).read(i)).hexdigest())`, file], {encoding: 'utf8'});
  if (r.status !== 0) throw new Error(`${file}: not a ZIP: ${r.stderr}`);
  return r.stdout;
}

function runNative(file, args) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  fs.copyFileSync(path.join(work, file), path.join(dir, file));
  const r = spawnSync(native, [file.startsWith('-') ? './' + file : file, ...args], {cwd: dir, encoding: 'utf8', env: {...process.env, LC_ALL: 'C.UTF-8'}});
  return {dir, status: r.status, messages: r.stderr.split('\n').filter((l) => l !== '')};
}

const server = spawn('/usr/bin/python3', [path.join(path.dirname(new URL(import.meta.url).pathname), '../serve.py'), site, '0'],
                     {stdio: ['ignore', 'pipe', 'inherit']});
const origin = await new Promise((resolve, reject) => {
  server.stdout.once('data', (d) => resolve(new URL(String(d).trim()).origin));
  server.once('exit', () => reject(new Error('the server did not start')));
});

const elsewhere = [];
const ownFiles = new Set();
const problems = [];
let failures = 0, checks = 0;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--window-size=1300,1100', '--hide-scrollbars'],
});

async function openPage(downloads) {
  const page = await browser.newPage();
  await page.setViewport({width: 1300, height: 1100});
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.origin === origin) ownFiles.add(u.pathname);
    if (u.origin === origin || u.protocol === 'data:' || u.protocol === 'blob:') r.continue();
    else elsewhere.push(r.url()), r.abort();
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  // A request the page's policy stopped before it left counts as one that left.
  page.on('console', (m) => {
    if (/Content Security Policy/.test(m.text())) elsewhere.push('(stopped by the policy) ' + m.text());
    else if (m.type() === 'error') problems.push('console: ' + m.text());
  });
  const client = await page.createCDPSession();
  await client.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.goto(origin + '/index.html', {waitUntil: 'load'});
  await page.waitForSelector('body[data-state="ready"]');
  return page;
}

async function choose(page, file) {
  const input = await page.$('#file');
  await input.uploadFile(path.join(work, file));
  await page.waitForFunction(() => !document.getElementById('convert').disabled);
}

async function setForm(page, form, set) {
  await page.evaluate((form, set) => {
    const fire = (el) => el.dispatchEvent(new Event('change', {bubbles: true}));
    const output = document.getElementById('form-of-output');
    output.value = form;
    fire(output);
    for (const [id, value] of Object.entries(set)) {
      const el = document.getElementById(id);
      if (el.type === 'checkbox') el.checked = value;
      else el.value = value;
      fire(el);
    }
  }, form, set);
}

async function waitForFile(dir, name) {
  for (let i = 0; i < 600; ++i) {
    const file = path.join(dir, name);
    if (fs.existsSync(file) && !fs.existsSync(file + '.crdownload')) return file;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no download of ${name}`);
}

function check(name, fn) {
  ++checks;
  return fn().then(
    (note) => console.log(`ok   ${name}${note ? ': ' + note : ''}`),
    (e) => {
      ++failures;
      console.log(`FAIL ${name}: ${e.message}`);
    });
}

for (const c of cases) {
  await check(c.name, async () => {
    const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
    const page = await openPage(downloads);
    try {
      await choose(page, c.file);
      await setForm(page, c.form, c.set);
      if (c.commandLine) {
        const shown = await page.$eval('#commandline', (e) => e.textContent);
        if (shown !== c.commandLine) throw new Error(`command line shown: ${shown}`);
      }
      await page.$eval('#convert', (e) => e.click());
      await page.waitForSelector('body[data-state="done"], body[data-state="failed"]', {timeout: 120000});
      const seen = await page.evaluate(() => ({
        args: window.pinscribe.lastArgs,
        status: window.pinscribe.lastResult?.status,
        messages: document.getElementById('messages').textContent.split('\n').filter((l) => l !== ''),
        progress: document.getElementById('progress').value,
        download: !document.getElementById('download').hidden,
        name: document.getElementById('download').download,
        drawn: window.pinscribe.drawn,
      }));
      if (c.message) {
        if (seen.status === 0 || seen.download || !seen.messages.some((l) => c.message.test(l)))
          throw new Error(`status ${seen.status}, download ${seen.download}, messages: ${seen.messages.join(' | ')}`);
        return `status ${seen.status}, "${seen.messages.at(-1)}"`;
      }
      const expected = runNative(c.file, seen.args);
      if (seen.status !== expected.status) throw new Error(`status ${seen.status}, the command's ${expected.status}`);
      if (JSON.stringify(seen.messages) !== JSON.stringify(expected.messages))
        throw new Error(`status ${seen.status}, messages:\n  page:    ${seen.messages.join('\n           ')}\n  command: ${expected.messages.join('\n           ')}`);
      if (c.fails) {
        if (seen.status === 0) throw new Error('a bad table succeeded');
        if (seen.download) throw new Error('a failed run offers a download');
        if (!seen.messages.length) throw new Error('no message shown');
        return `status ${seen.status}, "${seen.messages.at(-1)}"`;
      }
      if (seen.progress !== 1) throw new Error(`the progress bar stopped at ${seen.progress}`);
      if (!seen.download) throw new Error('no download offered');
      await page.$eval('#download', (e) => e.click());
      const got = await waitForFile(downloads, seen.name);
      const want = path.join(expected.dir, seen.args[seen.args.indexOf('-o') + 1]);
      const [a, b] = [fs.readFileSync(got), fs.readFileSync(want)];
      if (/\.kmz$/.test(seen.name)) {
        if (zipEntries(got) !== zipEntries(want)) throw new Error("the KMZ's entries differ from the command's");
      } else if (!a.equals(b)) {
        throw new Error(`${seen.name} differs from the command's (${a.length} and ${b.length} bytes)`);
      }
      if (!(seen.drawn > 0)) throw new Error('nothing drawn on the map');
      if (c.screenshot && screenshot) await page.screenshot({path: screenshot});
      return `${a.length} bytes as the command's, ${seen.drawn} points drawn`;
    } finally {
      await page.close();
    }
  });
}

await check('the module: convert() of a Uint8Array, to a file and to standard output', async () => {
  const page = await openPage(work);
  try {
    const r = await page.evaluate(async () => {
      const bytes = new TextEncoder().encode('name,lat,lon\nA,1.5,2.5\n');
      const {blob, status, messages, memory} = await window.pinscribe.convert(bytes, ['-q', '-o', 'a.kml'], {name: 'a.csv'});
      // No -o: standard output is the document.
      const standard = await window.pinscribe.convert(bytes, ['--kmz'], {name: 'a.csv'});
      return {status, messages, memory, text: await blob.text(), standard: standard.status, type: standard.blob?.type,
              kmz: standard.blob && [...new Uint8Array(await standard.blob.arrayBuffer())]};
    });
    fs.writeFileSync(path.join(work, 'a.csv'), 'name,lat,lon\nA,1.5,2.5\n');
    const expected = runNative('a.csv', ['-q', '-o', 'a.kml']);
    if (r.status !== 0 || r.text !== fs.readFileSync(path.join(expected.dir, 'a.kml'), 'utf8')) throw new Error(`status ${r.status}: ${r.messages}`);
    const out = spawnSync(native, ['a.csv', '--kmz'], {cwd: expected.dir});
    if (r.standard !== 0 || !r.kmz || !Buffer.from(r.kmz).equals(out.stdout) || !/kmz/.test(r.type))
      throw new Error(`to standard output: status ${r.standard}, ${r.kmz?.length} bytes (the command's ${out.stdout.length}), ${r.type}`);
    return `wasm memory ${r.memory >> 20} MiB`;
  } finally {
    await page.close();
  }
});

await check('the sample button fills the form', async () => {
  const page = await openPage(work);
  try {
    await page.$eval('#sample', (e) => e.click());
    await page.waitForFunction(() => !document.getElementById('convert').disabled);
    const shown = await page.$eval('#commandline', (e) => e.textContent);
    if (shown !== cases[0].commandLine) throw new Error(`command line shown: ${shown}`);
  } finally {
    await page.close();
  }
});

await check('Cancel stops a run', async () => {
  const page = await openPage(work);
  try {
    await choose(page, 'big.csv');
    await setForm(page, 'kmz', {'colour-by': 'group'});
    await page.$eval('#convert', (e) => e.click());
    await page.waitForFunction(() => document.getElementById('progress').value > 0, {timeout: 60000});
    await page.$eval('#cancel', (e) => e.click());
    await page.waitForSelector('body[data-state="cancelled"]', {timeout: 10000});
    const after = await page.evaluate(() => ({
      download: !document.getElementById('download').hidden,
      convert: !document.getElementById('convert').disabled,
    }));
    if (after.download || !after.convert) throw new Error(`after the cancel: ${JSON.stringify(after)}`);
  } finally {
    await page.close();
  }
});

await browser.close();
server.kill();
++checks;
// The watch sees the worker's requests too: else it would prove nothing of them.
const unseen = ['/index.html', '/page.bundle.js', '/engine.wasm', '/worker.js', '/engine.js'].filter((f) => !ownFiles.has(f));
if (elsewhere.length || unseen.length) {
  ++failures;
  console.log(`FAIL requests left the origin: ${[...new Set(elsewhere)].join(' ') || 'none'}; not seen: ${unseen.join(' ') || 'none'}`);
} else {
  console.log('ok   no request left the origin');
}
for (const p of problems) console.log(`note ${p}`);
fs.rmSync(work, {recursive: true, force: true});
console.log(failures ? `web: ${failures} of ${checks} failed` : `web: all ${checks} passed`);
process.exit(failures ? 1 : 0);
