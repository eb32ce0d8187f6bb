// A small WebDriver client for the real Corvane window (WebKitWebDriver + plain HTTP JSON).
// The program allows automation only when CORVANE_AUTOMATION=1 is in its environment; the
// driver hands its own environment to the program it starts.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { until, waitLimit } from './harness.mjs';

// The program's line when the web process of a page WebDriver drives has ended: WebKit ends the
// session with it, and every later call fails.
const DRIVEN_PAGE_ENDED = /corvane: the page's web process of window \S+ ended .* while WebDriver drove it.*/;

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Whether process `pid` holds a listening TCP socket on `port` of this machine (read from /proc).
function listensOn(pid, port) {
  const sockets = new Set();
  let fds = [];
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return false;
  }
  for (const fd of fds) {
    try {
      const link = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (link.startsWith('socket:[')) sockets.add(link.slice(8, -1));
    } catch {}
  }
  const hexPort = `:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  return fs
    .readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .slice(1)
    .some((row) => {
      const f = row.trim().split(/\s+/);
      return f.length > 9 && f[1].endsWith(hexPort) && f[3] === '0A' && sockets.has(f[9]);
    });
}

async function request(base, method, path, body, timeoutMs) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(waitLimit(timeoutMs)),
  });
  const json = await response.json();
  if (!response.ok || (json.value && json.value.error)) {
    const v = json.value || {};
    // A session that is gone never comes back: its window (or the web view it drove) was lost.
    // Said at once and in plain words, so no wait spends its whole limit on it.
    const lost = v.error === 'invalid session id';
    const error = new Error(lost
      ? `the WebDriver session is gone: the program's window or its web view was lost (${method} ${path}: ${v.message || v.error})`
      : `${method} ${path}: ${v.error || response.status} ${v.message || ''}`);
    error.webdriver = v;
    error.sessionLost = lost;
    throw error;
  }
  return json.value;
}

export class Driver {
  constructor(child, port) {
    this.child = child;
    this.base = `http://127.0.0.1:${port}`;
    this.session = null;
    this.stderr = '';
  }

  // Starts WebKitWebDriver on a free port of 127.0.0.1 with `env` (which reaches the program).
  // The driver cannot take a port from the system itself, so a port found free is offered to
  // it; a driver that ends at once lost that port to another process, and the next free port is
  // offered. An answer on the port counts only once the driver's own process holds it, so no
  // test ever talks to another test's driver.
  static async start(env) {
    for (let attempt = 1; ; attempt++) {
      const driver = await Driver.launch(env, await freePort());
      if (driver) return driver;
      if (attempt === 5) throw new Error('WebKitWebDriver did not start on any of 5 free ports');
    }
  }

  static async launch(env, port) {
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    const driver = new Driver(child, port);
    // The program's standard error reaches us through the driver: its last part is kept for a
    // failed scenario's report (a crash or a GLib error says why the session went away), and for
    // the line that names a driven page's end. E2E_VERBOSE passes all of it on as it comes.
    child.stderr.on('data', (d) => {
      driver.stderr = (driver.stderr + d).slice(-16384);
      if (process.env.E2E_VERBOSE) process.stderr.write(d);
    });
    let ended = false;
    child.on('exit', (code, signal) => {
      ended = true;
      driver.stderr += `\n[WebKitWebDriver ended: ${signal ?? code}]\n`;
    });
    for (let i = 0; i < 200 && !ended; i++) {
      if (listensOn(child.pid, port)) {
        await request(driver.base, 'GET', '/status', undefined, 10000);
        return driver;
      }
      await sleep(50);
    }
    driver.kill();
    if (ended) return null;
    throw new Error(`WebKitWebDriver did not listen on port ${port} within 10 s`);
  }

  async newSession(binary, { browserName = 'corvane', timeoutMs = 30000 } = {}) {
    const value = await request(
      this.base,
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            browserName,
            'webkitgtk:browserOptions': { binary, args: [] },
          },
        },
      },
      timeoutMs,
    );
    this.session = value.sessionId;
    this.capabilities = value.capabilities;
    // Scripts get WebDriver's usual 30 s, stretched on a busy machine like every other wait.
    if (waitLimit(30000) > 30000) await this.cmd('POST', '/timeouts', { script: waitLimit(30000) });
    return value;
  }

  // Each request may take `requestTimeoutMs` (30 s unless a test that moves megabytes sets more).
  // A call that fails because the driven page's web process ended says so in one line, whatever
  // WebKitWebDriver answered (the first answer after the end is often "unknown error").
  async cmd(method, path, body, timeoutMs = this.requestTimeoutMs ?? 30000) {
    try {
      return await request(this.base, method, `/session/${this.session}${path}`, body, timeoutMs);
    } catch (e) {
      if (!e.webdriver) throw e;
      // The program wrote its line before its session went; the pipe may bring it a moment later.
      const ended = e.sessionLost
        ? await until(() => this.drivenPageEnded(), { timeoutMs: 1000, stepMs: 50, what: 'the line' }).catch(() => null)
        : this.drivenPageEnded();
      if (ended) {
        e.message = `the WebDriver session is gone: the page's web process ended (${method} ${path}; the program: ${ended})`;
        e.sessionLost = true;
      }
      throw e;
    }
  }

  // The program's line about the end of its driven page's web process, or null.
  drivenPageEnded() {
    const found = DRIVEN_PAGE_ENDED.exec(this.stderr);
    return found ? found[0].trim() : null;
  }

  execute(script, args = [], timeoutMs = undefined) {
    return this.cmd('POST', '/execute/sync', { script, args }, timeoutMs);
  }

  // `script` receives its arguments and the WebDriver callback as the last one.
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // Posts `message` to the bridge as the page transport does and waits for the answer to its id
  // (one is given when it has none); answers {ok, value} or {ok:false, message}. The answers
  // come through window.__corvaneAnswer ahead of the page's own transport, which gets the rest.
  post(message, timeoutMs = 30000) {
    return this.cmd('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
       const message = arguments[0];
       if (!window.__e2eCalls) {
         window.__e2eCalls = new Map();
         window.__e2eNext = 1;
         const prior = window.__corvaneAnswer;
         window.__corvaneAnswer = (id, ok, text) => {
           const waiting = window.__e2eCalls.get(id);
           if (!waiting) return prior && prior(id, ok, text);
           window.__e2eCalls.delete(id);
           if (!ok) return waiting({ok: false, message: String(text)});
           try { waiting({ok: true, value: JSON.parse(text)}); } catch (e) { waiting({ok: false, message: 'the answer is not JSON'}); }
         };
       }
       if (message.id === undefined) message.id = 'e2e-' + performance.timeOrigin + '-' + window.__e2eNext++;
       window.__e2eCalls.set(message.id, done);
       try { window.webkit.messageHandlers.corvane.postMessage(message); }
       catch (e) { window.__e2eCalls.delete(message.id); done({ok: false, message: String(e && e.message || e)}); }`,
      args: [message],
    }, timeoutMs);
  }

  // Calls a command through the bridge as the front end does.
  invoke(cmd, args = {}) {
    return this.post({ cmd, args });
  }

  // Runs the next scripts inside the frame of this <iframe> element (a value `execute` returned);
  // `top()` comes back to the main frame.
  enterFrame(element) {
    return this.cmd('POST', '/frame', { id: element });
  }

  top() {
    return this.cmd('POST', '/frame', { id: null });
  }

  async screenshot() {
    // Two animation frames first: the first picture on a cold renderer can be blank.
    await this.executeAsync(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
    );
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  async quit() {
    if (this.session) {
      try {
        await this.cmd('DELETE', '', undefined, 10000);
      } catch {}
      this.session = null;
    }
    this.kill();
  }

  kill() {
    if (this.child && this.child.exitCode === null) this.child.kill('SIGTERM');
  }

  // Resolves once the driver's process has ended (at once when it has).
  ended() {
    if (!this.child || this.child.exitCode !== null || this.child.signalCode !== null) return Promise.resolve();
    return new Promise((resolve) => this.child.once('exit', resolve));
  }
}

