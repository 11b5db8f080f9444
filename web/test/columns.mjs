// The page finds the columns the command finds: the header cases the command's and the
// Python package's tests read (tests/cli/data/column_cases.txt), through web/columns.js
// and web/columns.json. A part the page finds must be the case's; a refused or ambiguous
// part it must not find. Colour and id, which the command refuses twice, are its own.
//   node web/test/columns.mjs
import fs from 'node:fs';
import path from 'node:path';
import {columnFinder} from '../columns.js';

const here = path.dirname(new URL(import.meta.url).pathname);
const columns = JSON.parse(fs.readFileSync(path.join(here, '../columns.json'), 'utf8'));
const find = columnFinder(columns);
const lines = fs.readFileSync(path.join(here, '../../tests/cli/data/column_cases.txt'), 'utf8')
  .split('\n').map((l, i) => [i + 1, l]).filter(([, l]) => l.trim() && !l.startsWith('#'));
const cells = (line) => line.split('|').map((c) => c.trim());
let failed = 0, cases = 0;
for (let k = 0; k + 1 < lines.length; k += 2) {
  const [number, headerLine] = lines[k];
  const header = cells(headerLine), partsLine = lines[k + 1][1];
  const found = find(header);
  const expected = {};
  const refused = /^(refused|ambiguous): (\w+)/.exec(partsLine);
  if (!refused) cells(partsLine).forEach((part, i) => part !== '-' && (expected[part] = header[i]));
  const wrong = [];
  for (const [part, name] of Object.entries(found)) {
    if (refused ? part === refused[2] : expected[part] !== undefined && expected[part] !== name) wrong.push(`${part}: ${name}`);
  }
  if (!refused)
    for (const [part, name] of Object.entries(expected))
      if (found[part] !== name && columns.names[part]) wrong.push(`${part} not found (${name})`);
  ++cases;
  if (wrong.length) {
    ++failed;
    console.log(`column_cases.txt:${number}: ${headerLine.trim()}: ${wrong.join(', ')}`);
  }
}
console.log(failed ? `columns: ${failed} of ${cases} cases differ` : `columns: ${cases} cases as the command`);
process.exit(failed ? 1 : 0);
