// How the page finds a table's columns, from web/columns.json (written from the
// command's cli/table/columns.inc by scripts/gen-columns.py): what the form shows before
// a run. The command itself decides when it runs; web/test/columns.mjs holds the two to
// the same cases.

// A header name as the command compares it (cli/table/header_names.cpp): ASCII letters and
// digits in lower case, without a bracketed part or trailing unit words.
export function foldHeaderName(name, unitWords) {
  const words = [''];
  let depth = 0;
  for (let c of name) {
    if (c === '(' || c === '[') ++depth;
    else if (c === ')' || c === ']') depth = Math.max(0, depth - 1);
    if (c >= 'A' && c <= 'Z') c = c.toLowerCase();
    if (depth > 0 || !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      if (words[words.length - 1]) words.push('');
      continue;
    }
    words[words.length - 1] += c;
  }
  if (!words[words.length - 1]) words.pop();
  while (words.length > 1 && unitWords.includes(words[words.length - 1])) words.pop();
  return words.join('');
}

// The column each part would be found in, for `columns` (columns.json's object): the
// one header name among its names, else among its else names.
export function columnFinder(columns) {
  const fold = (name) => foldHeaderName(name, columns.unit_words);
  return (header) => {
    const folded = header.map(fold);
    const found = {};
    for (const part of Object.keys(columns.names)) {
      for (const list of [columns.names[part], columns.else_names[part] ?? []]) {
        const wanted = new Set(list.map(fold));
        const hits = header.filter((_, i) => wanted.has(folded[i]));
        if (hits.length === 1) found[part] = hits[0];
        if (hits.length > 0) break;
      }
    }
    return found;
  };
}
