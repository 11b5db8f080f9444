// One run of the pinscribe command, in a Web Worker: the page stays free while it works.
// The engine (engine.js, engine.wasm) is the command compiled to WebAssembly; each run
// gets an instance of its own, so that nothing of one run is left for the next.
//   in:  {input: Blob, name, args}       the table, its file name, the arguments after it
//   out: {type: 'message', line}          a line the command wrote to standard error
//        {type: 'progress', done, total, pass}  how far into the table the pass is
//        {type: 'result', parts, status, memory, messages, output}
// The table is read from the Blob (a File as the user chose it) in the chunks the command
// asks for, through emscripten's WORKERFS: it is never copied whole. The output is
// written into the worker's memory file system, outside the engine's own memory, and
// handed out as a Blob's part without a copy.
/* global createPinscribe */
importScripts('engine.js');

const kBlock = 1 << 20;
let compiled = null;

function engine() {
  compiled ??= WebAssembly.compileStreaming(fetch(new URL('engine.wasm', self.location.href)));
  return compiled;
}

// The output the arguments name (-o FILE, --output FILE, --output=FILE, -oFILE), or null
// for standard output.
function outputOf(args) {
  let output = null;
  for (let i = 0; i < args.length; ++i) {
    const a = args[i];
    if ((a === '-o' || a === '--output') && i + 1 < args.length) output = args[++i];
    else if (a.startsWith('--output=')) output = a.slice(9);
    else if (a.startsWith('-o') && !a.startsWith('--') && a.length > 2) output = a.slice(2);
  }
  return output === '-' ? null : output;
}

// The file at path as the part of a Blob: its memory file system's storage itself, taken
// from the file system, so that nothing is copied on the way to the page.
function takeFile(FS, path) {
  const node = FS.lookupPath(path).node;
  const part = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
  FS.unlink(path);
  return [part];
}

async function run({input, name, args}) {
  const messages = [];
  const say = (line) => {
    messages.push(line);
    postMessage({type: 'message', line});
  };
  const wasm = await engine();
  const module = await createPinscribe({
    noInitialRun: true,
    print: say,
    printErr: say,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
      return {};
    },
    // An exit ends the run, not the worker.
    quit(status, thrown) {
      throw thrown;
    },
  });
  const {FS} = module;
  FS.mkdir('/in');
  FS.mount(module.WORKERFS, {blobs: [{name, data: input}]}, '/in');
  // The output grows by doubling, not by an eighth: a file of hundreds of MiB is then
  // copied a few times as it grows, not fifty.
  const {MEMFS} = module;
  MEMFS.expandFileStorage = (node, wanted) => {
    const capacity = node.contents ? node.contents.length : 0;
    if (capacity >= wanted) return;
    const contents = new Uint8Array(Math.max(wanted, capacity * 2, 256));
    if (node.usedBytes > 0) contents.set(node.contents.subarray(0, node.usedBytes), 0);
    node.contents = contents;
  };
  // The table is read a block at a time, however little the engine asks for: a read of
  // the File costs the same for a few KiB as for a MiB.
  const table = FS.lookupPath('/in/' + name).node;
  const total = input.size;
  const reader = new FileReaderSync();
  let block = new Uint8Array(0), blockStart = 0, reported = -1, pass = 1, lastEnd = 0;
  table.stream_ops = {
    ...table.stream_ops,
    read(stream, buffer, offset, length, position) {
      if (position >= total) return 0;
      length = Math.min(length, total - position);
      if (position < blockStart || position + length > blockStart + block.length) {
        blockStart = position;
        block = new Uint8Array(reader.readAsArrayBuffer(input.slice(position, position + Math.max(length, kBlock))));
      }
      buffer.set(block.subarray(position - blockStart, position - blockStart + length), offset);
      const done = position + length;
      // A pass that read the table to its end, and a read from its start again: the next
      // pass over it (a first pass may gather, and folders may be written a pass each).
      if (position === 0 && lastEnd === total) ++pass, (reported = -1);
      lastEnd = done;
      // A step of a thousandth, or the end: often enough for a bar, not a message a read.
      if (done === total || done - reported >= total / 1000) {
        reported = done;
        postMessage({type: 'progress', done, total, pass});
      }
      return length;
    },
  };
  FS.mkdir('/work');
  FS.chdir('/work');
  FS.symlink('/in/' + name, name);
  // Standard output is a file too: a document written there is the output. Standard
  // error is no terminal, as for a command whose messages go to a log: each line of it
  // is a message.
  const stdoutPath = '/work/.standard-output';
  FS.closeStream(1);
  const stdout = FS.open(stdoutPath, 'w');
  const decoder = new TextDecoder();
  let pending = '';
  const device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    read: () => 0,
    write(stream, buffer, offset, length) {
      pending += decoder.decode(buffer.subarray(offset, offset + length), {stream: true});
      const lines = pending.split('\n');
      pending = lines.pop();
      lines.forEach(say);
      return length;
    },
  });
  FS.mkdev('/dev/messages', device);
  FS.closeStream(2);
  const stderr = FS.open('/dev/messages', 'w');
  if (stdout.fd !== 1 || stderr.fd !== 2) throw new Error('standard output or error is not where it belongs');
  let status;
  try {
    status = module.callMain([name, ...args]);
  } catch (e) {
    status = typeof e?.status === 'number' ? e.status : 70;
    if (typeof e?.status !== 'number') say('pinscribe: the engine stopped: ' + (e?.message ?? e));
  }
  if (pending) say(pending);
  const memory = module.HEAP8.buffer.byteLength;
  let parts = [];
  const output = outputOf(args);
  const path = output ?? stdoutPath;
  if (status === 0) {
    let stat = null;
    try {
      stat = FS.stat(path);
    } catch {
      stat = null;
    }
    if (stat && FS.isFile(stat.mode)) parts = takeFile(FS, path);
    else if (stat) say('pinscribe web: the output is a folder, which a page cannot hand out; name a .kmz');
  }
  postMessage({type: 'progress', done: total, total, pass});
  postMessage({type: 'result', parts, status, memory, messages, output: output ?? '-'}, parts.map((p) => p.buffer));
}

self.onmessage = ({data}) => {
  run(data).catch((e) => {
    postMessage({type: 'message', line: 'pinscribe web: ' + (e?.message ?? e)});
    postMessage({type: 'result', parts: [], status: 70, memory: 0, messages: [String(e?.message ?? e)], output: null});
  });
};
