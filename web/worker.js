// One run of the pinscribe command, in a Web Worker: the page stays free while it works.
// The engine (engine.js, engine.wasm) is the command compiled to WebAssembly; each run
// gets an instance of its own, so that nothing of one run is left for the next.
//   in:  {input: Blob, name, args, wasm}  the table, its file name, the arguments after
//                                         it, and the engine compiled (a WebAssembly.Module)
//   out: {type: 'message', line}          a line the command wrote to standard error
//        {type: 'progress', done, total, pass}  how far into the table the pass is
//        {type: 'result', parts, status, memory, messages, output}
// The table is read from the Blob (a File as the user chose it) a block at a time,
// through emscripten's WORKERFS: it is never copied whole. The output goes out in parts
// of a Blob as it is written (sendOutAsWritten): the engine's memory stays bounded.
/* global createPinscribe */
importScripts('engine.js');

const kBlock = 1 << 20;
const kPart = 4 << 20;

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

// The files the command writes in its working folder (the document, under its
// temporary name and then its own) go out as they are written: a part of a Blob for
// each kPart bytes, so that neither the engine nor the worker holds the document, and
// the browser may keep a large one on disk. The command writes them from start to end;
// anything else (a read, a write that is no append, a truncation) first brings the file
// back whole into the memory file system, which then works as it always does.
function sendOutAsWritten(MEMFS, folder, reader) {
  const ops = MEMFS.stream_ops;
  const {write, read} = ops;
  const flush = (sink) => {
    if (sink.fill === 0) return;
    sink.blobs.push(new Blob([sink.pending.subarray(0, sink.fill)]));
    sink.fill = 0;
  };
  const bringBack = (node) => {
    const sink = node.sink;
    if (!sink) return;
    flush(sink);
    node.sink = null;
    node.contents = new Uint8Array(reader.readAsArrayBuffer(new Blob(sink.blobs)));
  };
  ops.write = function (stream, buffer, offset, length, position, canOwn) {
    const node = stream.node;
    if (node.parent === folder && !node.sink && node.usedBytes === 0 && position === 0)
      node.sink = {blobs: [], pending: new Uint8Array(kPart), fill: 0};
    const sink = node.sink;
    if (!sink || position !== node.usedBytes) {
      bringBack(node);
      return write.call(this, stream, buffer, offset, length, position, canOwn);
    }
    for (let left = length; left > 0;) {
      const n = Math.min(left, kPart - sink.fill);
      sink.pending.set(buffer.subarray(offset + length - left, offset + length - left + n), sink.fill);
      sink.fill += n;
      left -= n;
      if (sink.fill === kPart) flush(sink);
    }
    node.usedBytes += length;
    node.timestamp = Date.now();
    return length;
  };
  ops.read = function (stream, ...rest) {
    bringBack(stream.node);
    return read.call(this, stream, ...rest);
  };
  const resize = MEMFS.resizeFileStorage;
  MEMFS.resizeFileStorage = (node, size) => {
    if (node.sink && size === node.usedBytes) return;
    bringBack(node);
    resize(node, size);
  };
}

// The file at path as the parts of a Blob, taken from the file system.
function takeFile(FS, path) {
  const node = FS.lookupPath(path).node;
  let parts;
  if (node.sink) {
    const {sink} = node;
    if (sink.fill) sink.blobs.push(new Blob([sink.pending.subarray(0, sink.fill)]));
    parts = sink.blobs;
  } else {
    parts = [node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0)];
  }
  FS.unlink(path);
  return parts;
}

async function run({input, name, args, wasm}) {
  const messages = [];
  const say = (line) => {
    messages.push(line);
    postMessage({type: 'message', line});
  };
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
  // Files kept whole (the spool's, the pyramid's runs) grow by doubling, not by an
  // eighth: one of hundreds of MiB is then copied a few times as it grows, not fifty.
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
  sendOutAsWritten(MEMFS, FS.lookupPath('/work').node, reader);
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
    // A file name that starts with '-' would be read as an option: named from its folder.
    status = module.callMain([name.startsWith('-') ? './' + name : name, ...args]);
  } catch (e) {
    status = typeof e?.status === 'number' ? e.status : 70;
    if (typeof e?.status !== 'number') say('pinscribe web: the engine stopped: ' + (e?.message ?? e));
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
  postMessage({type: 'result', parts, status, memory, messages, output: output ?? '-'},
              parts.filter((p) => p instanceof Uint8Array).map((p) => p.buffer));
}

self.onmessage = ({data}) => {
  run(data).catch((e) => {
    postMessage({type: 'message', line: 'pinscribe web: ' + (e?.message ?? e)});
    postMessage({type: 'result', parts: [], status: 70, memory: 0, messages: [String(e?.message ?? e)], output: null});
  });
};
