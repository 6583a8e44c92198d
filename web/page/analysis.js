// The page's side of the analysis worker: requests as promises. A worker that fails is
// replaced at the next request; the requests it held are refused.

let worker = null;
let nextId = 1;
const waiting = new Map();

function refuseAll(message) {
  for (const { reject } of waiting.values()) reject(new Error(message));
  waiting.clear();
}

function start() {
  const started = new Worker('analysis_worker.js');
  worker = started;
  worker.onmessage = (event) => {
    const { id, value, error } = event.data;
    const request = waiting.get(id);
    if (!request) return;
    waiting.delete(id);
    if (error === undefined) request.resolve(value);
    else request.reject(new Error(error));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    if (worker !== started) return;
    worker.terminate();
    worker = null;
    refuseAll(`the analysis failed: ${event.message}`);
  };
}

export function ask(type, fields = {}) {
  if (!worker) start();
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, type, ...fields });
  });
}
