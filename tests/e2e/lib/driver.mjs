// A small WebDriver client for the real Corvane window (WebKitWebDriver + plain HTTP JSON).
// The program allows automation only when CORVANE_AUTOMATION=1 is in its environment; the
// driver hands its own environment to the program it starts.
import { spawn } from 'node:child_process';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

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

async function request(base, method, path, body, timeoutMs) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await response.json();
  if (!response.ok || (json.value && json.value.error)) {
    const v = json.value || {};
    const error = new Error(`${method} ${path}: ${v.error || response.status} ${v.message || ''}`);
    error.webdriver = v;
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
  static async start(env) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'ignore', process.env.E2E_VERBOSE ? 'inherit' : 'pipe'],
    });
    const driver = new Driver(child, port);
    // The program's standard error reaches us through the driver: its last part is kept for a
    // failed scenario's report (a crash or a GLib error says why the session went away).
    if (child.stderr) {
      child.stderr.on('data', (d) => {
        driver.stderr = (driver.stderr + d).slice(-16384);
      });
    }
    child.on('exit', (code, signal) => {
      driver.stderr += `\n[WebKitWebDriver ended: ${signal ?? code}]\n`;
    });
    for (let i = 0; i < 100; i++) {
      try {
        await request(driver.base, 'GET', '/status', undefined, 1000);
        return driver;
      } catch {
        await sleep(50);
      }
    }
    driver.kill();
    throw new Error('WebKitWebDriver did not start');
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
    return value;
  }

  cmd(method, path, body, timeoutMs = 30000) {
    return request(this.base, method, `/session/${this.session}${path}`, body, timeoutMs);
  }

  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // `script` receives its arguments and the WebDriver callback as the last one.
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // Calls the page's transport exactly as the front end does; answers {ok, value} or {ok:false, message}.
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.corvane.postMessage({cmd: arguments[0], args: arguments[1]})
         .then(v => done({ok: true, value: v}), e => done({ok: false, message: String(e && e.message || e)}));`,
      [cmd, args],
    );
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
}

