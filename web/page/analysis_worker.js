// The analysis's thread: a module of the WebAssembly core of its own, apart from the engine's
// worker, so that the editor gets findings, hover texts and definitions while a run goes on
// and after Reset. Every request carries the text it is about; the text last analyzed is
// analyzed again only when it differs.
/* global importScripts, createEngine */
importScripts('engine.js');

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');
let engine = null;
let analyzedText = null;
let analysis = null;
const pending = [];

/// The JSON text at |pointer| (NUL-terminated), parsed.
function result(pointer) {
  const heap = engine.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) end += 1;
  return JSON.parse(decoder.decode(heap.subarray(pointer, end)));
}

function analyze(text) {
  if (text === analyzedText) return analysis;
  const bytes = encoder.encode(text);
  const pointer = engine._malloc(Math.max(1, bytes.length));
  engine.HEAPU8.set(bytes, pointer);
  try {
    analysis = result(engine._sr_analyze(pointer, bytes.length));
  } finally {
    engine._free(pointer);
  }
  analyzedText = text;
  return analysis;
}

function answer(request) {
  switch (request.type) {
    case 'analyze': return analyze(request.text);
    case 'hover':
      analyze(request.text);
      return result(engine._sr_hover(request.line, request.column));
    case 'definition':
      analyze(request.text);
      return result(engine._sr_definition(request.line, request.column));
    case 'complete':
      analyze(request.text);
      return result(engine._sr_complete(request.line, request.column));
    case 'instructions': return result(engine._sr_instructions());
    case 'lexicon': return result(engine._sr_lexicon());
    default: throw new Error(`no request ${request.type}`);
  }
}

function handle(request) {
  try {
    postMessage({ id: request.id, value: answer(request) });
  } catch (error) {
    analyzedText = null;
    postMessage({ id: request.id, error: String(error && error.message ? error.message : error) });
  }
}

onmessage = (event) => {
  if (engine) handle(event.data);
  else pending.push(event.data);
};

createEngine({ locateFile: (file) => file }).then((module) => {
  engine = module;
  for (const request of pending.splice(0)) handle(request);
});
