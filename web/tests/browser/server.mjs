// A local static server for the built pages plus a stub of the maker's service under
// /corvane-api. Listens on 127.0.0.1 only (plain HTTP, or HTTPS with a given key and
// certificate).
//
// The stub answers `state.api[path]` as JSON (404 when absent). A test replaces single
// answers with `stub.answer(method, path, answer)`, where answer is a function of the
// recorded request or {status, json, text, delayMs, hold}: `text` is sent as it stands
// (for answers that are not JSON), `hold` keeps the request waiting until `stub.release()`.
// Routes added with `stub.route(fn)` answer what no single answer covers: `fn(record, url)`
// gives an answer, or nothing to pass the request on (used for whole services in memory).
// Every request is recorded in `state.requests` (method, path, query, headers, body).
// Cross-origin pages (the program's own origin `corvane://localhost`, or another loopback
// port) get CORS headers, preflights included.
import { createServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

export const API_PATH = '/corvane-api';

export function defaultApi() {
  return {
    '/software-releases': { ok: true, releases: [{ id: 'corvane', version: '1.0.18', enabled: true }] },
    '/tutorials': { ok: true, articles: [] },
    '/messages': { ok: true, messages: [] },
  };
}

function corsHeaders(req) {
  const origin = req.headers.origin;
  if (!origin) return {};
  return {
    'access-control-allow-origin': origin,
    'access-control-allow-methods': 'GET, POST, PUT, DELETE, OPTIONS',
    'access-control-allow-headers': req.headers['access-control-request-headers'] || 'content-type',
    'access-control-max-age': '600',
    vary: 'origin',
  };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

/** The header that carries the number of the page a forwarded request comes from. */
export const PAGE_HEADER = 'x-test-page';

export function createServiceStub() {
  // Pages forward their requests with the number of the page (PAGE_HEADER). A request of a page
  // opened before the last reset belongs to a test that has ended (a poll on its way while that
  // test closed its page, or a page a failed test left open): it is answered 410, never recorded
  // and never held, so it cannot count as a request of the test that runs now.
  const state = { api: defaultApi(), requests: [], answers: new Map(), routes: [], held: [], nextPage: 1, firstPage: 1 };

  const release = () => {
    const held = state.held.splice(0);
    for (const go of held) go();
    return held.length;
  };

  async function handle(req, res, url) {
    const path = url.pathname.slice(API_PATH.length) || '/';
    const headers = corsHeaders(req);
    const page = Number(req.headers[PAGE_HEADER]);
    if (page > 0 && page < state.firstPage) {
      res.writeHead(410, headers).end();
      return;
    }
    if (req.method === 'OPTIONS') {
      state.requests.push({ method: 'OPTIONS', path, query: url.search, headers: { ...req.headers }, body: '' });
      res.writeHead(204, headers).end();
      return;
    }
    const body = await readBody(req);
    const record = { method: req.method, path, query: url.search, headers: { ...req.headers }, body };
    state.requests.push(record);
    let answer = state.answers.get(`${req.method} ${path}`) ?? state.answers.get(`* ${path}`);
    if (typeof answer === 'function') answer = await answer(record, url);
    for (const route of state.routes) {
      if (answer) break;
      answer = await route(record, url);
    }
    if (!answer) {
      const json = state.api[path];
      answer = json === undefined ? { status: 404, json: { ok: false } } : { json };
    }
    if (answer.hold) await new Promise((go) => state.held.push(go));
    if (answer.delayMs) await new Promise((go) => setTimeout(go, answer.delayMs));
    if (answer.destroy) {
      req.socket.destroy();
      return;
    }
    const text = answer.text !== undefined ? answer.text : JSON.stringify(answer.json ?? {});
    const type = answer.text !== undefined ? 'text/plain; charset=utf-8' : 'application/json';
    res.writeHead(answer.status ?? 200, { 'content-type': type, 'cache-control': 'no-store', ...headers });
    res.end(text);
  }

  return {
    state,
    handle,
    release,
    /** Replaces the answer of `METHOD /path` (method `*` for any) until `reset()`. */
    answer(method, path, answer) {
      state.answers.set(`${method} ${path}`, answer);
    },
    /** Adds a route answering requests that no single answer covers, until `reset()`. */
    route(fn) {
      state.routes.push(fn);
    },
    /** A number for a new page's requests (see PAGE_HEADER). */
    pageNumber() {
      return state.nextPage++;
    },
    reset() {
      state.firstPage = state.nextPage;
      release();
      state.api = defaultApi();
      state.requests.length = 0;
      state.answers.clear();
      state.routes.length = 0;
    },
    requestsTo(method, path) {
      return state.requests.filter((r) => r.method === method && r.path === path);
    },
  };
}

/** Serves `distDir` and the stub; with `tls` ({key, cert}) over HTTPS. */
export async function startServer(distDir, { tls } = {}) {
  const stub = createServiceStub();
  const onRequest = async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === API_PATH || url.pathname.startsWith(`${API_PATH}/`)) {
      try {
        await stub.handle(req, res, url);
      } catch (e) {
        if (!res.headersSent) res.writeHead(500).end(String(e));
      }
      return;
    }
    if (!distDir) {
      res.writeHead(404).end();
      return;
    }
    const rel = normalize(decodeURIComponent(url.pathname)).replace(/^([/\\])+/, '') || 'index.html';
    const file = join(distDir, rel);
    if (!file.startsWith(distDir + sep) && file !== distDir) {
      res.writeHead(403).end();
      return;
    }
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(data);
    } catch {
      res.writeHead(404).end();
    }
  };
  const server = tls ? createHttpsServer(tls, onRequest) : createServer(onRequest);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    state: stub.state,
    stub,
    port,
    origin: `${tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        stub.release();
        server.closeAllConnections?.();
        server.close(resolve);
      }),
  };
}
