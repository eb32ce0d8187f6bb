// Chromium (Debian's) through playwright-core, with every request outside this machine stopped:
// the maker's service goes to the local stub, web fonts and anything else are refused.
import { chromium } from 'playwright-core';
import { existsSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PAGE_HEADER, startServer } from './server.mjs';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const resultsDir = join(webDir, 'test-results');

export function distDir() {
  const dir = resolve(process.env.CORVANE_WEB_DIST || join(webDir, 'dist'));
  if (!existsSync(join(dir, 'index.html'))) {
    execFileSync('npm', ['run', '--silent', 'build'], { cwd: webDir, stdio: 'inherit' });
  }
  return dir;
}

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-default-apps',
  // Belt and braces: no host but the loopback address resolves at all.
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

/** Answers of the fake back end that let the shell start; `extra` replaces or adds commands. */
export const shellAnswers = (extra = {}) => ({
  read_model_config: { value: {} },
  get_install_root: { value: 'D:\\Corvane' },
  check_update: { value: { ok: true, manifest: { upToDate: true, version: '1.0.18', currentVersion: '1.0.18' } } },
  get_software_releases: { value: { ok: true, releases: [] } },
  get_claude_npm_update: { value: { ok: true, release: { id: 'claude', version: '2.0.0', source: 'npm', enabled: true } } },
  ...extra,
});

/** `dir`: the built pages to serve (default: `dist/`). */
export async function startHarness({ dir } = {}) {
  const server = await startServer(dir ?? distDir());
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  // One context for all pages (a new one costs seconds here); each page starts with local
  // storage cleared and seeded by its own init script.
  const context = await browser.newContext({ viewport: { width: 1360, height: 900 }, deviceScaleFactor: 1 });
  mkdirSync(resultsDir, { recursive: true });
  return {
    server,
    browser,
    context,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/**
 * A fresh page in its own context. `fake` describes the fake transport (omit it for a plain
 * browser): `answers` maps a command to an answer, {value} | {error} | {pending: true}, or to
 * {sequence: [answer, …]}, whose answers are taken one a call, the last one for every call after;
 * `fake.answer(cmd, args, n)` (a function of this process, n counting that command's calls from 0)
 * may answer any call, and its `undefined` leaves the call to `answers`. A pending call waits for
 * `window.__resolve(cmd, value)` / `window.__reject(cmd, message)`, which settle every waiting call
 * of that command. `storage` seeds local storage before the page's scripts run; `before(page)`
 * runs just before the page loads.
 */
export async function openPage(h, { fake, storage = {}, path = '/index.html', clock = false, before } = {}) {
  const page = await h.context.newPage();
  // `clock`: the page's timers run only when the test moves them (page.clock).
  if (clock) {
    const now = Date.now();
    await page.clock.install({ time: now });
    await page.clock.pauseAt(now + 1000);
  }
  // The operator console's development service on port 8787 is the stub's admin base.
  const devBase = path.startsWith('/admin.html') ? '/corvane-api/admin' : '/corvane-api';
  // The stub knows this page's requests by its number, and drops them once the test has ended.
  const pageNumber = String(h.server.stub.pageNumber());
  const blocked = [];
  await page.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1' && url.port !== '8787') return route.continue();
    // The maker's service (HTTPS on its host, or the development service on port 8787).
    if (url.pathname.startsWith('/corvane-api') || url.port === '8787') {
      const path = url.pathname.startsWith('/corvane-api') ? url.pathname : `${devBase}${url.pathname}`;
      try {
        // No time limit: a test may hold an answer as long as it likes.
        const sent = await route.request().allHeaders();
        delete sent.host;
        const response = await route.fetch({
          url: `${h.server.origin}${path}${url.search}`,
          headers: { ...sent, [PAGE_HEADER]: pageNumber },
          timeout: 0,
        });
        return await route.fulfill({ response, headers: { ...response.headers(), 'access-control-allow-origin': '*' } });
      } catch {
        // The stub closed the connection, or the page went away while the answer was held.
        return route.abort('connectionreset').catch(() => undefined);
      }
    }
    blocked.push(url.href);
    return route.abort('blockedbyclient');
  });
  // A function answer runs here, in the test's process; the page reaches it through a binding.
  const answerFn = fake && typeof fake.answer === 'function' ? fake.answer : null;
  if (answerFn) {
    const counts = {};
    await page.exposeFunction('__corvaneFakeAnswer', async (cmd, args) => {
      const n = counts[cmd] ?? 0;
      counts[cmd] = n + 1;
      const a = await answerFn(cmd, args, n);
      return a === undefined ? null : a;
    });
  }
  const fakeData = fake ? { answers: fake.answers || {}, dynamic: Boolean(answerFn) } : null;
  await page.addInitScript(
    ({ fake, storage }) => {
      if (!sessionStorage.getItem('__seeded')) {
        sessionStorage.setItem('__seeded', '1');
        localStorage.clear();
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
      }
      window.__refreshBalance = 0;
      window.addEventListener('corvane:refresh-balance', () => window.__refreshBalance++);
      if (!fake) return;
      const answers = fake.answers || {};
      const pending = {};
      const taken = {};
      window.__calls = [];
      window.__resolve = (cmd, value) => {
        for (const r of pending[cmd] || []) r.resolve(value);
        pending[cmd] = [];
      };
      window.__reject = (cmd, message) => {
        for (const r of pending[cmd] || []) r.reject(new Error(message));
        pending[cmd] = [];
      };
      window.__CORVANE_WINDOW_LABEL__ = 'main';
      window.webkit = {
        messageHandlers: {
          corvane: {
            // The bridge's protocol: a call {id, cmd, args} is answered through
            // window.__corvaneAnswer(id, ok, text) with the JSON text of its value. The Promise it
            // also returns serves this harness's own tests, which post calls without an id.
            postMessage(msg) {
              const answered = post(msg);
              if (msg.id !== undefined) {
                answered.then(
                  (v) => window.__corvaneAnswer?.(msg.id, true, JSON.stringify(v === undefined ? null : v)),
                  (e) => window.__corvaneAnswer?.(msg.id, false, String(e && e.message !== undefined ? e.message : e)),
                );
              }
              return answered;
            },
          },
        },
      };
      function post(msg) {
        const { id: _id, ...call } = msg;
        window.__calls.push(JSON.parse(JSON.stringify(call)));
        const settle = (a) => {
          if (!a) return Promise.resolve(null);
          if (a.pending)
            return new Promise((resolve, reject) => (pending[msg.cmd] = [...(pending[msg.cmd] || []), { resolve, reject }]));
          if ('error' in a) return Promise.reject(new Error(a.error));
          return Promise.resolve(a.value === undefined ? null : JSON.parse(JSON.stringify(a.value)));
        };
        const fixed = () => {
          const a = answers[msg.cmd];
          if (!a || !Array.isArray(a.sequence)) return a;
          const n = taken[msg.cmd] ?? 0;
          taken[msg.cmd] = n + 1;
          return a.sequence[Math.min(n, a.sequence.length - 1)];
        };
        if (!fake.dynamic) return settle(fixed());
        return window
          .__corvaneFakeAnswer(msg.cmd, msg.args ?? {})
          .then((a) => settle(a === null ? fixed() : a));
      }
    },
    { fake: fakeData, storage },
  );
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // What the page's Content-Security-Policy refused.
  const refused = [];
  page.on('console', (m) => {
    if (/Content Security Policy/i.test(m.text())) refused.push(m.text());
  });
  // Clocks, stand-ins and listeners a test needs in place before the page's scripts run.
  if (before) await before(page);
  await page.goto(`${h.server.origin}${path}`);
  // `context` here is the page itself: closing it ends this scenario.
  return { page, context: page, blocked, errors, refused };
}

/**
 * Moves the page's clock `stepMs` at a time until `count()` reaches `n`, each step adding one
 * at most (a poll timer's tick). A tick while the last answer is still on its way to the page is
 * skipped by the page's pollers, and how soon an answer arrives depends on the machine: so each
 * step is followed by a wait for its request, and the steps end at a deadline, not after a count.
 */
export async function ticksUntil(page, count, n, { stepMs = 3000, limitMs = 20000 } = {}) {
  const deadline = Date.now() + limitMs;
  while (count() < n && Date.now() < deadline) {
    const before = count();
    await page.clock.runFor(stepMs);
    const settled = Date.now() + 3000;
    while (Date.now() < settled && count() === before) await new Promise((r) => setTimeout(r, 50));
    if (count() > before + 1) throw new Error(`one tick of ${stepMs} ms gave ${count() - before} requests`);
  }
  if (count() !== n) throw new Error(`${n} requests within ${limitMs} ms of ticks: ${count()}`);
}
