// The pinscribe command in the browser, as a module:
//   import {convert} from './pinscribe.js';
//   const {blob, messages, status} = await convert(file, ['--colour-by', 'continent', '-o', 'out.kmz']);
// `input` is a File, a Blob or a Uint8Array (then give its file name: {name}); `args` are
// the command's arguments after the input, and the output's name picks KML, KMZ or the
// pyramid as it does for the command. Each run has a Web Worker of its own (worker.js,
// beside this file). Options: name (the table's file name), onProgress(done, total, pass),
// onMessage(line), signal (an AbortSignal: aborting ends the run at once).
// Resolves to {blob, messages, status, memory}: blob is null unless the run succeeded;
// messages are the command's lines; status its exit status; memory the engine's peak.

const kTypes = {kml: 'application/vnd.google-earth.kml+xml', kmz: 'application/vnd.google-earth.kmz'};

export function outputType(output, args) {
  if (args.includes('--kmz') || args.includes('--pyramid') || /\.kmz$/i.test(output ?? '')) return kTypes.kmz;
  return kTypes.kml;
}

// The engine compiled once for every run: a worker is handed the compiled module.
let compiled = null;
function engine() {
  // Compiled from its bytes, whatever type the host sends the file as.
  compiled ??= fetch(new URL('engine.wasm', import.meta.url)).then((r) => {
    if (!r.ok) throw new Error(`engine.wasm: ${r.status} ${r.statusText}`);
    return r.arrayBuffer().then((bytes) => WebAssembly.compile(bytes));
  });
  return compiled;
}

export async function convert(input, args = [], options = {}) {
  const name = options.name ?? input.name ?? 'table.csv';
  const blob = input instanceof Blob ? input : new Blob([input]);
  const wasm = await engine();
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('worker.js', import.meta.url));
    const end = () => {
      worker.terminate();
      options.signal?.removeEventListener('abort', abort);
    };
    const abort = () => {
      end();
      reject(new DOMException('the run was cancelled', 'AbortError'));
    };
    if (options.signal?.aborted) return abort();
    options.signal?.addEventListener('abort', abort);
    worker.onerror = (e) => {
      end();
      reject(new Error(e.message || 'the engine could not start'));
    };
    worker.onmessage = ({data}) => {
      if (data.type === 'message') options.onMessage?.(data.line);
      else if (data.type === 'progress') options.onProgress?.(data.done, data.total, data.pass);
      else if (data.type === 'result') {
        end();
        const out = data.status === 0 && data.parts.length > 0 ? new Blob(data.parts, {type: outputType(data.output, args)}) : null;
        resolve({blob: out, messages: data.messages, status: data.status, memory: data.memory, output: data.output});
      }
    };
    worker.postMessage({input: blob, name, args: args.map(String), wasm});
  });
}

export default {convert};
