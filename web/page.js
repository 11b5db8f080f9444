// The page: a form that builds the pinscribe command's own arguments, runs them in the
// engine (pinscribe.js, in a worker), and draws the result over the countries before the
// download. Also window.pinscribe: {convert, lastArgs, ...} for other pages and tests.
import Map from 'ol/Map.js';
import View from 'ol/View.js';
import VectorLayer from 'ol/layer/Vector.js';
import VectorSource from 'ol/source/Vector.js';
import GeoJSON from 'ol/format/GeoJSON.js';
import KML from 'ol/format/KML.js';
import {Fill, Stroke, Style} from 'ol/style.js';
import {feature} from 'topojson-client';
import countries from 'world-atlas/countries-110m.json';
import columns from './columns.json';
import {columnFinder} from './columns.js';
import {convert} from './pinscribe.js';

const foundColumns = columnFinder(columns);

// Past this size a KML is not read whole into the map: the flat cut's sample is drawn.
const kDrawWhole = 4 << 20;
const kSample = 2000;
// The disc every icon is drawn as: the KML's own icons are addresses elsewhere.
const kDisc = 'data:image/svg+xml,' + encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><circle cx="12" cy="12" r="9" fill="white" stroke="black" stroke-width="2"/></svg>');

const $ = (id) => document.getElementById(id);
const state = {file: null, header: [], running: null, lastArgs: null, lastResult: null, drawn: 0};

// The header's cells from the start of the table: a spreadsheet's sep= line, the
// delimiter most used on the first line, quotes as CSV has them: {cells, delimiter, sep}.
export function readHeader(text) {
  let lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  let delimiter = null;
  const sep = /^sep=(.)$/.exec(lines[0]);
  if (sep) {
    delimiter = sep[1];
    lines = lines.slice(1);
  }
  const first = lines[0] ?? '';
  if (!delimiter) {
    const counts = [',', ';', '\t', '|'].map((d) => [d, first.split(d).length]);
    delimiter = counts.sort((a, b) => b[1] - a[1])[0][0];
  }
  const cells = [];
  let cell = '', quoted = false;
  for (let i = 0; i < first.length; ++i) {
    const c = first[i];
    if (quoted) {
      if (c === '"' && first[i + 1] === '"') cell += c, ++i;
      else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === delimiter) cells.push(cell.trim()), (cell = '');
    else cell += c;
  }
  cells.push(cell.trim());
  return {cells: cells.filter((c, i) => c !== '' || i < cells.length - 1), delimiter, sep: Boolean(sep)};
}

function decode(bytes, encoding) {
  if (encoding && encoding !== 'UTF-16') {
    try {
      return new TextDecoder(encoding === 'cp1252' ? 'windows-1252' : encoding).decode(bytes);
    } catch {
      // An encoding the browser does not know: the command will say.
    }
  }
  try {
    return new TextDecoder('utf-8', {fatal: true}).decode(bytes);
  } catch {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

// A word as a shell takes it.
function quoted(word) {
  return /^[A-Za-z0-9_./:=,+@%-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

// Words split as a shell splits them, quotes and backslashes honoured.
export function splitWords(text) {
  const words = [];
  let word = null, quote = null;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = null;
      else if (c === '\\' && quote === '"' && i + 1 < text.length) word += text[++i];
      else word += c;
    } else if (c === "'" || c === '"') (quote = c), (word ??= '');
    else if (c === '\\' && i + 1 < text.length) word = (word ?? '') + text[++i];
    else if (/\s/.test(c)) word !== null && (words.push(word), (word = null));
    else word = (word ?? '') + c;
  }
  if (word !== null) words.push(word);
  return words;
}

function stem() {
  return (state.file?.name ?? 'table.csv').replace(/(\.gz)?$/i, '').replace(/\.[^.]*$/, '') || 'points';
}

function outputName() {
  const form = $('form-of-output').value;
  const typed = $('output-name').value.trim();
  if (typed) return typed;
  return stem() + (form === 'kml' ? '.kml' : '.kmz');
}

// The command's arguments after the input, from the form.
export function formArgs() {
  const args = [];
  const value = (id) => $(id).value.trim();
  const add = (option, id) => value(id) && args.push(option, value(id));
  const separator = value('separator');
  if (separator === 'tab') args.push('--tsv');
  else if (separator) args.push('--delimiter', separator);
  add('--encoding', 'encoding');
  if ($('decimal-comma').checked) args.push('--decimal-comma');
  add('--lat-column', 'lat-column');
  add('--lon-column', 'lon-column');
  add('--position-column', 'position-column');
  add('--name', 'doc-name');
  add('--name-column', 'name-column');
  add('--folder-column', 'folder-column');
  add('--colour-by', 'colour-by');
  add('--scale-by', 'scale-by');
  add('--balloon', 'balloon');
  // The legend on standard error, which here is no terminal: the page draws it.
  if (value('colour-by') || value('scale-by')) args.push('-v');
  const form = $('form-of-output').value;
  // The page has no drawing library for the legend's image on screen: a KMZ keeps the
  // legend in its description, and says so in its command line.
  if (form === 'kmz' && (value('colour-by') || value('scale-by'))) args.push('--legend-corner', 'none');
  if (form === 'pyramid') {
    args.push('--pyramid');
    add('--tile-points', 'tile-points');
    add('--rank-by', 'rank-by');
  }
  add('--max-points', 'max-points');
  args.push(...splitWords($('extra').value));
  args.push('-o', outputName());
  return args;
}

function showCommandLine() {
  const input = state.file ? state.file.name.replace(/^-/, './-') : 'TABLE';  // as the worker names it
  $('commandline').textContent = ['pinscribe', input, ...formArgs()].map(quoted).join(' ');
  $('form').classList.toggle('pyramid', $('form-of-output').value === 'pyramid');
}

async function chooseFile(file) {
  state.file = file;
  $('download').hidden = true;
  const start = new Uint8Array(await file.slice(0, 64 << 10).arrayBuffer());
  const text = /\.gz$/i.test(file.name) ? '' : decode(start, $('encoding').value);
  const header = text ? readHeader(text) : {cells: [], delimiter: ','};
  state.header = header.cells;
  // The separator the header shows, unless a sep= line says it to the command itself.
  $('separator').value = header.sep ? '' : {',': '', ';': ';', '\t': 'tab', '|': '|'}[header.delimiter] ?? '';
  for (const select of document.querySelectorAll('select.column')) {
    const keep = select.value;
    select.length = 1;
    for (const name of state.header) select.add(new Option(name, name));
    select.value = state.header.includes(keep) ? keep : '';
  }
  const found = foundColumns(state.header);
  const parts = Object.entries(found).map(([part, name]) => `${part}: ${name}`);
  $('found').textContent = state.header.length
    ? `${state.header.length} columns. As the command finds them: ${parts.join(', ') || 'none of its names'}.`
    : 'A compressed table: its columns are found when it is read.';
  $('convert').disabled = false;
  showCommandLine();
}

// The legend from the command's own lines: colour #RRGGBB (name): "value".
function showLegend(messages) {
  const legend = $('legend');
  legend.replaceChildren();
  for (const line of messages) {
    const m = /colour (#[0-9A-Fa-f]{6}) \(([^)]*)\): (.*)$/.exec(line);
    if (!m) continue;
    const row = document.createElement('div');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = m[1];
    row.append(swatch, document.createTextNode(m[3].replace(/^"(.*)"$/, '$1')));
    legend.append(row);
  }
}

let map = null, points = null;
function setUpMap() {
  const base = new VectorLayer({
    source: new VectorSource({
      features: new GeoJSON().readFeatures(feature(countries, countries.objects.countries), {featureProjection: 'EPSG:3857'}),
    }),
    style: new Style({fill: new Fill({color: '#f4f1e8'}), stroke: new Stroke({color: '#9a9a8a', width: 0.6})}),
  });
  points = new VectorSource();
  map = new Map({target: 'map', layers: [base, new VectorLayer({source: points})], view: new View({center: [0, 2e6], zoom: 1.4}), controls: []});
}

async function draw(kmlText) {
  const features = new KML({iconUrlFunction: () => kDisc, showPointNames: false}).readFeatures(kmlText, {featureProjection: 'EPSG:3857'});
  points.clear();
  points.addFeatures(features);
  state.drawn = features.length;
  if (features.length) map.getView().fit(points.getExtent(), {padding: [30, 30, 30, 30], maxZoom: 8});
}

// What is drawn: the KML itself when it is small, else the flat cut's sample of the
// same table and arguments.
async function preview(file, args, result) {
  if (result.blob.type.includes('kml+xml') && result.blob.size <= kDrawWhole) return draw(await result.blob.text());
  const sampleArgs = [];
  for (let i = 0; i < args.length; ++i) {
    if (['-o', '--output', '--tile-points', '--rank-by', '--max-points', '--kmz-level'].includes(args[i])) ++i;
    else if (!['--pyramid', '--kmz', '-v', '--verbose'].includes(args[i])) sampleArgs.push(args[i]);
  }
  sampleArgs.push('--max-points', String(kSample), '-q', '-o', 'sample.kml');
  const sample = await convert(file, sampleArgs, {name: file.name});
  if (sample.blob) await draw(await sample.blob.text());
}

async function run(event) {
  event.preventDefault();
  if (!state.file || state.running) return;
  const args = formArgs();
  state.lastArgs = args;
  state.lastResult = null;
  const controller = new AbortController();
  state.running = controller;
  $('convert').disabled = true;
  $('cancel').disabled = false;
  $('download').hidden = true;
  $('messages').textContent = '';
  $('messages').classList.remove('failed');
  $('progress').value = 0;
  $('pass').textContent = '';
  document.body.dataset.state = 'running';
  try {
    const result = await convert(state.file, args, {
      name: state.file.name,
      signal: controller.signal,
      onProgress: (done, total, pass) => {
        $('progress').value = total ? done / total : 1;
        // Past the table's end the document is still being written (from the spool, or
        // the pyramid's tiles).
        $('pass').textContent = done === total ? 'writing' : pass > 1 ? `reading, pass ${pass}` : 'reading';
      },
      onMessage: (line) => ($('messages').textContent += line + '\n'),
    });
    state.lastResult = result;
    showLegend(result.messages);
    if (result.blob) {
      const link = $('download');
      if (link.href) URL.revokeObjectURL(link.href);
      link.href = URL.createObjectURL(result.blob);
      link.download = result.output.replace(/^.*\//, '');
      link.textContent = `Download ${link.download} (${result.blob.size.toLocaleString('en')} bytes)`;
      link.hidden = false;
      await preview(state.file, args, result);
    } else {
      $('messages').classList.add('failed');
      points?.clear();
    }
    $('pass').textContent = '';
    document.body.dataset.state = result.status === 0 ? 'done' : 'failed';
  } catch (e) {
    $('messages').textContent += (e.name === 'AbortError' ? 'cancelled' : 'pinscribe web: ' + e.message) + '\n';
    document.body.dataset.state = e.name === 'AbortError' ? 'cancelled' : 'failed';
  } finally {
    state.running = null;
    $('convert').disabled = false;
    $('cancel').disabled = true;
  }
}

$('file').addEventListener('change', () => $('file').files[0] && chooseFile($('file').files[0]));
$('encoding').addEventListener('change', () => state.file && chooseFile(state.file));
$('form').addEventListener('input', showCommandLine);
$('form').addEventListener('change', showCommandLine);
$('form').addEventListener('submit', run);
$('cancel').addEventListener('click', () => state.running?.abort());
$('sample').addEventListener('click', async () => {
  const table = await (await fetch('cities.csv')).blob();
  await chooseFile(new File([table], 'cities.csv', {type: 'text/csv'}));
  $('folder-column').value = 'continent';
  $('colour-by').value = 'continent';
  $('balloon').value = '{name}, {country}: {population} people. {description}';
  showCommandLine();
});
setUpMap();
showCommandLine();

window.pinscribe = {
  convert,
  formArgs,
  foundColumns,
  get lastArgs() { return state.lastArgs; },
  get lastResult() { return state.lastResult; },
  get drawn() { return state.drawn; },
};
document.body.dataset.state = 'ready';
