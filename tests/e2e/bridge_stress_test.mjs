// The bridge under load in the real window, through a real command: thousands of model-list
// queries (against a local stand-in that answers after random delays, with answers of varied
// size and awkward characters) with hundreds in flight, answers arriving in any order, the
// page allocating hard so its collector runs often, reloads while calls are in flight and a
// folder dialog held open meanwhile. Every call must get exactly its own answer and the
// program must be alive at the end. With `collector`, the program runs with JavaScriptCore's
// collector after every few allocations (JSC_slowPathAllocsBetweenGCs=3), which made the
// former bridge (answers as script values of the program's own) end the program within
// seconds; fewer calls then, as everything in the page is slow.
import http from 'node:http';
import { check, closeWindow, openRealWindow, reloadPage, scenario, tempHome, until, windowState } from './lib/harness.mjs';

const mode = process.argv[2] ?? 'stress';
const collector = mode === 'collector';
const CALLS_PER_ROUND = collector ? 120 : 500;
const IN_FLIGHT = collector ? 40 : 150;
const DIALOG = 'e2e 选择文件夹';
// Characters that break scripts or text built carelessly, in every model id.
const AWKWARD = '</script>\u2028\u2029"\\\'\u0000';

// A tag's answer size: most small, some large, one of several MiB.
function idsFor(tag) {
  if (tag.endsWith('-big')) return Array.from({ length: 50000 }, (_, i) => `${tag}-${i}-${'m'.repeat(100)}${AWKWARD}`);
  let h = 0;
  for (const c of tag) h = (h * 31 + c.charCodeAt(0)) >>> 0;
  const count = h % 40 === 0 ? 3000 : 1 + (h % 12);
  return Array.from({ length: count }, (_, i) => `${tag}-${i}${AWKWARD}`);
}

function modelServer() {
  let served = 0;
  const server = http.createServer((req, res) => {
    const m = /^\/([A-Za-z0-9-]+)\/v1\/models$/.exec(new URL(req.url, 'http://x').pathname);
    if (!m) {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end('{}');
      return;
    }
    const body = JSON.stringify({ data: idsFor(m[1]).map((id) => ({ id })) });
    setTimeout(() => {
      served++;
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(body);
    }, Math.floor(Math.random() * 40));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ port: server.address().port, served: () => served, close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }) })));
}

// In the page: `count` calls of the real command with `inFlight` at once, through the bridge's
// protocol as the page transport speaks it, while the page allocates hard. Each answer must list
// exactly the model ids of its own call. With `leave`, the calls are started and the function
// answers at once (a reload follows).
const ROUND = `const [{ base, prefix, count, inFlight, leave, churn }, done] = arguments;
  if (!window.__stressCalls) {
    window.__stressCalls = new Map();
    window.__stressNext = 1;
    const prior = window.__corvaneAnswer;
    window.__corvaneAnswer = (id, ok, text) => {
      const waiting = window.__stressCalls.get(id);
      if (!waiting) return prior && prior(id, ok, text);
      window.__stressCalls.delete(id);
      waiting(ok, text);
    };
  }
  const call = (cmd, args) => new Promise((resolve) => {
    const id = 'stress-' + performance.timeOrigin + '-' + window.__stressNext++;
    window.__stressCalls.set(id, (ok, text) => {
      if (!ok) return resolve({ ok: false, message: text });
      try { resolve({ ok: true, value: JSON.parse(text) }); } catch (e) { resolve({ ok: false, message: 'not JSON' }); }
    });
    const sent = window.webkit.messageHandlers.corvane.postMessage({ id, cmd, args });
    // The former bridge answered postMessage's own Promise: the test drives it too, to compare.
    if (sent && typeof sent.then === 'function') {
      sent.then((v) => window.__corvaneAnswer(id, true, JSON.stringify(v)), (e) => window.__corvaneAnswer(id, false, String(e && e.message || e)));
    }
  });
  const awkward = ${JSON.stringify(AWKWARD)};
  const expected = (tag) => {
    if (tag.endsWith('-big')) return 50000;
    let h = 0;
    for (const c of tag) h = (h * 31 + c.charCodeAt(0)) >>> 0;
    return h % 40 === 0 ? 3000 : 1 + (h % 12);
  };
  const garbage = [];
  const churning = churn && setInterval(() => {
    const a = [];
    for (let i = 0; i < 5000; i++) a.push({ i, s: 'g' + i, o: [i] });
    garbage.push(a);
    if (garbage.length > 20) garbage.splice(0, 10);
  }, 1);
  const result = { ok: 0, wrong: [], bytes: 0 };
  let next = 0;
  const worker = async () => {
    while (next < count) {
      const n = next++;
      const tag = prefix + n + (n === 7 ? '-big' : '');
      const r = await call('fetch_claude_models', { provider: { baseUrl: base + '/' + tag, apiKey: 'k' } });
      const models = r.ok && r.value && r.value.ok ? r.value.models : null;
      const want = expected(tag);
      const own = Array.isArray(models) && models.length === want &&
        models.every((m) => typeof m === 'string' && m.startsWith(tag + '-') && m.endsWith(awkward));
      // A query the loaded machine could not finish in time still answers its own call: its
      // failure names its own address, and no other call's.
      const message = r.ok && r.value && r.value.ok === false ? String(r.value.message) : '';
      const ownFailure = message.includes('/' + tag + '/') && !/\\/[a-g]\\d+(-big)?\\//.test(message.split('/' + tag + '/').join('/'));
      if (own) { result.ok++; result.bytes += models.reduce((s, m) => s + m.length, 0); }
      else if (ownFailure) { result.ok++; result.failed = (result.failed || 0) + 1; }
      else result.wrong.push({ tag, got: JSON.stringify(r).slice(0, 300) });
    }
  };
  const workers = Array.from({ length: inFlight }, worker);
  if (leave) { if (done) done({ started: inFlight }); return; }
  Promise.all(workers).then(() => { clearInterval(churning); result.waiting = window.__stressCalls.size; done(result); },
    (e) => { clearInterval(churning); done({ error: String(e) }); });`;

await scenario(`bridge under load (${mode})`, async (cleanup) => {
  const home = tempHome(`bridge-${mode}`);
  home.env.CORVANE_AUTOMATION = '1';
  if (collector) home.env.JSC_slowPathAllocsBetweenGCs = '3';
  const server = await modelServer();
  cleanup(() => server.close());
  const base = `http://127.0.0.1:${server.port}`;
  const started = Date.now();
  const elapsed = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;

  const driver = await openRealWindow(home.env, cleanup);
  await driver.cmd('POST', '/timeouts', { script: 600000 });
  let rounds = 0;
  let calls = 0;
  const round = async (prefix) => {
    const r = await driver.cmd('POST', '/execute/async', { script: ROUND, args: [{ base, prefix, count: CALLS_PER_ROUND, inFlight: IN_FLIGHT, leave: false, churn: !collector }] }, 600000);
    check(r && !r.error && r.ok === CALLS_PER_ROUND && r.wrong.length === 0 && r.waiting === 0,
      `round ${prefix}: ${JSON.stringify(r).slice(0, 2000)}`);
    rounds++;
    calls += CALLS_PER_ROUND;
    console.log(`${elapsed()} round ${prefix}: ${r.ok} calls, each its own answer (${r.failed || 0} of them the query's own failure), ${(r.bytes / 1048576).toFixed(1)} MiB of model ids`);
  };
  // A reload while calls are in flight: the new document starts with nothing waiting.
  const reloadInFlight = async (prefix) => {
    await reloadPage(driver, `(function () { ${ROUND} }).apply(null, arguments)`, [{ base, prefix, count: CALLS_PER_ROUND, inFlight: IN_FLIGHT, leave: true, churn: false }]);
    await until(() => driver.execute("return !!document.querySelector('#root > *')"), { what: 'the reloaded page', timeoutMs: 60000 });
    calls += IN_FLIGHT;
  };

  await round('a');
  await reloadInFlight('b');
  await round('c');

  // A folder dialog held open (it runs a loop of its own) while calls go on, and the page
  // reloaded under it: its answer then has no document to go to.
  await driver.execute(`window.webkit.messageHandlers.corvane.postMessage(
    { id: 'stress-dialog', cmd: 'plugin:dialog|open', args: { options: { title: arguments[0], directory: true } } });`, [DIALOG]);
  await until(() => windowState(DIALOG) === 'mapped', { what: 'the folder dialog', timeoutMs: 60000 });
  console.log(`${elapsed()} the folder dialog is open`);
  await round('d');
  await reloadInFlight('e');
  await round('f');
  check(windowState(DIALOG) === 'mapped', 'the folder dialog stayed open');
  closeWindow(DIALOG);
  await until(() => windowState(DIALOG) !== 'mapped', { what: 'the dialog to close', timeoutMs: 30000 });
  await round('g');

  // A 16 MiB text of awkward characters to the back end and back as an event, on the road the
  // answers take.
  const echoed = await driver.cmd('POST', '/execute/async', { script: `const done = arguments[arguments.length - 1];
    const text = ${JSON.stringify(AWKWARD)}.repeat(1024 * 1024 * 16 / 16).padEnd(16 * 1024 * 1024, 'x');
    const prior = window.__corvaneEvent;
    window.__corvaneEvent = (name, payload) => {
      if (name === 'e2e:echo') { window.__corvaneEvent = prior; done({ same: payload === text, length: payload.length }); }
      else if (prior) prior(name, payload);
    };
    window.webkit.messageHandlers.corvane.postMessage({ id: 'stress-echo', cmd: 'plugin:event|emit', args: { event: 'e2e:echo', payload: text } });`,
  args: [] }, 600000);
  check(echoed.same === true && echoed.length === 16 * 1024 * 1024, `16 MiB echo: ${JSON.stringify(echoed)}`);

  // Alive and answering at the end.
  const last = await driver.invoke('get_install_root', {});
  check(last.ok, `the program answers at the end: ${JSON.stringify(last)}`);
  console.log(`${calls} calls in ${rounds} checked rounds and ${2} reloads, ${server.served()} answers served, ` +
    `${((Date.now() - started) / 1000).toFixed(1)} s`);
});
