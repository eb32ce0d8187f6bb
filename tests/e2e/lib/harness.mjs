// Shared pieces of the end-to-end tests: a throw-away home, the program's environment,
// starting and waiting for processes, X window state and screenshots.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const program = process.env.CORVANE_BIN;

// Every wait of the harness is a limit, never a pause: a busy machine (builds beside the run,
// several window tests at once) stretches it by the load per core, so a slow but working step
// is not taken for a hung one. CORVANE_E2E_WAIT_FACTOR sets the factor by hand.
export function loadFactor() {
  const set = Number(process.env.CORVANE_E2E_WAIT_FACTOR);
  if (set > 0) return set;
  const perCore = os.loadavg()[0] / Math.max(1, os.cpus().length);
  return Math.min(6, Math.max(1, perCore));
}

export function waitLimit(ms) {
  return Math.round(ms * loadFactor());
}
export const xWindow = process.env.CORVANE_X_WINDOW;

// A fresh folder standing in for the user's home; every variable the program or WebKit
// reads for its files points into it.
export function tempHome(name) {
  const base = process.env.CORVANE_TEST_TMP || os.tmpdir();
  fs.mkdirSync(base, { recursive: true });
  const root = fs.mkdtempSync(path.join(base, `e2e-${name}-`));
  const home = path.join(root, 'home');
  const dirs = {
    root,
    home,
    appdata: path.join(home, 'AppData', 'Roaming'),
    localappdata: path.join(home, 'AppData', 'Local'),
    runtime: path.join(root, 'run'),
    tmp: path.join(root, 'tmp'),
    bin: path.join(root, 'bin'),
  };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  const env = { ...process.env };
  for (const k of Object.keys(env)) if (k.startsWith('CORVANE_') && k !== 'CORVANE_TEST_TMP') delete env[k];
  Object.assign(env, {
    HOME: home,
    USERPROFILE: home,
    APPDATA: dirs.appdata,
    LOCALAPPDATA: dirs.localappdata,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local', 'state'),
    XDG_RUNTIME_DIR: dirs.runtime,
    TMPDIR: dirs.tmp,
    TEMP: dirs.tmp,
    TMP: dirs.tmp,
    PATH: `${dirs.bin}:${process.env.PATH}`,
    CORVANE_NO_WEB_FONTS: '1',
    // Nothing leaves this machine: every outside request (the page's update check, web
    // service polls) goes to a closed port on 127.0.0.1; loopback itself is reached directly.
    http_proxy: 'http://127.0.0.1:9',
    https_proxy: 'http://127.0.0.1:9',
    HTTP_PROXY: 'http://127.0.0.1:9',
    HTTPS_PROXY: 'http://127.0.0.1:9',
    all_proxy: 'http://127.0.0.1:9',
    ALL_PROXY: 'http://127.0.0.1:9',
    no_proxy: '127.0.0.1,localhost,::1',
    NO_PROXY: '127.0.0.1,localhost,::1',
  });
  delete env.WAYLAND_DISPLAY;
  return { ...dirs, env };
}

// A stand-in for xdg-open that records its arguments, one JSON array per call.
export function recordingOpener(home) {
  const log = path.join(home.root, 'opened.jsonl');
  const script = `#!/usr/bin/env node
require('fs').appendFileSync(${JSON.stringify(log)}, JSON.stringify(process.argv.slice(2)) + '\\n');
`;
  fs.writeFileSync(path.join(home.bin, 'xdg-open'), script, { mode: 0o755 });
  return () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);
}

export function start(env, args = []) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.out = '';
  child.err = '';
  child.stdout.on('data', (d) => (child.out += d));
  child.stderr.on('data', (d) => (child.err += d));
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

// The step's result, or an error naming `what` once `ms` have passed. The timer is cleared as
// soon as the step settles, so a guard never keeps Node alive after its step has won.
export function within(ms, what, promise) {
  ms = waitLimit(ms);
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: not within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

export async function exitOf(child, timeoutMs) {
  try {
    return await within(timeoutMs, 'process end', child.ended);
  } catch {
    child.kill('SIGKILL');
    throw new Error(`process did not end within ${timeoutMs} ms; stderr:\n${child.err}`);
  }
}

export function windowState(title = 'Corvane') {
  return execFileSync(xWindow, ['state', title], { encoding: 'utf8' }).trim();
}

export function closeWindow(title = 'Corvane') {
  execFileSync(xWindow, ['close', title]);
}

export async function until(fn, { timeoutMs = 30000, stepMs = 100, what = 'condition' } = {}) {
  const end = Date.now() + waitLimit(timeoutMs);
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      if (e && e.sessionLost) throw e;
      last = e;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

// Runs `script` (with `args`) in the page, then reloads it, and answers once the new document
// is there: its time origin is not the old one's and it has loaded.
export async function reloadPage(driver, script = '', args = []) {
  const before = await driver.execute('return performance.timeOrigin');
  await driver.execute(`${script}\n;setTimeout(() => location.reload(), 0);`, args);
  await until(
    () => driver.execute("return performance.timeOrigin !== arguments[0] && document.readyState === 'complete'", [before]),
    { what: 'the reloaded page', timeoutMs: 30000 },
  );
}

// The screen (or a part of it) as a PNG file, taken from the X server.
export function screenshot(file, crop) {
  execFileSync('import', ['-window', 'root', ...(crop ? ['-crop', crop] : []), file]);
  return file;
}

// Standard deviation of the picture's grey levels (0 for a single colour) and its distinct
// colour count: a painted page has text and images, a blank one has one colour.
export function pictureStats(file) {
  const out = execFileSync(
    'convert',
    [file, '-colorspace', 'gray', '-format', '%[fx:standard_deviation] %k', 'info:'],
    { encoding: 'utf8' },
  ).trim();
  const [deviation, colours] = out.split(/\s+/).map(Number);
  return { deviation, colours };
}

// Pictures of the real window for whoever reads the run, into E2E_SHOT_DIR or the test's
// own folder; with `drawn` a blank picture fails the step.
export function windowShots(driver, home, { drawn = false } = {}) {
  const shots = process.env.E2E_SHOT_DIR || home.root;
  fs.mkdirSync(shots, { recursive: true });
  return async (name) => {
    const file = path.join(shots, name);
    fs.writeFileSync(file, await driver.screenshot());
    if (drawn) {
      const stats = pictureStats(file);
      check(stats.deviation > 0.02 && stats.colours > 16, `blank screenshot ${name}: ${JSON.stringify(stats)}`);
    }
    console.log(`screenshot: ${file}`);
  };
}

// The real window under WebDriver with its page rendered (the program started by the driver
// with `env`); the driver ends with the scenario.
// WebKitWebDriver has been seen, once in about twenty runs on a busy machine, never to answer
// a new session although the program was up with its page drawn; then the driver and its window
// are ended and a second one is started, once, with a line that says so.
export async function openRealWindow(env, cleanup) {
  const { Driver } = await import('./driver.mjs');
  const since = uptimeSeconds();
  failureReports.push(() => kernelLines(since));
  let driver;
  for (let attempt = 1; ; attempt++) {
    driver = await Driver.start(env);
    const started = driver;
    cleanup(() => started.quit());
    try {
      await within(60000, 'WebDriver session', driver.newSession(program));
      break;
    } catch (e) {
      const late = e.name === 'TimeoutError' || /not within/.test(String(e.message));
      if (attempt > 1 || !late) {
        failureReports.push(() => (started.stderr ? `the program's standard error (last part):\n${started.stderr}` : ''));
        throw e;
      }
      console.error(`WebDriver created no session (${e.message}); the window is started once more.\n`
        + `the first window's standard error (last part):\n${started.stderr}`);
      noteSecondStart(e.message);
      await started.quit();
      await started.ended();
    }
  }
  failureReports.push(() => (driver.stderr ? `the program's standard error (last part):\n${driver.stderr}` : ''));
  await until(() => driver.execute("return document.readyState === 'complete' && !!document.querySelector('#root > *')"),
    { what: 'the page to render', timeoutMs: 30000 });
  return driver;
}

function uptimeSeconds() {
  try {
    return Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  } catch {
    return 0;
  }
}

// What the kernel said since `since` (seconds since boot) about a crashed or killed process (a
// segfault, the out-of-memory killer): a web process that ended leaves no other trace of how.
// Where the kernel's log cannot be read (an account without the right), nothing is said.
export function kernelLines(since, read = () => execFileSync('dmesg', { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })) {
  let text;
  try {
    text = read();
  } catch {
    return '';
  }
  const lines = text.split('\n').filter((line) => {
    const stamp = /^\[\s*(\d+\.\d+)\]/.exec(line);
    return stamp && Number(stamp[1]) >= since && /segfault|general protection|trap|Out of memory|oom-kill|Killed process/i.test(line);
  });
  return lines.length ? `the kernel since the window started:\n${lines.join('\n')}` : '';
}

// Every window started once more is counted: one line per start in the run's own file, which
// the test script prints in its summary, so a run that needed one says so.
export function noteSecondStart(reason, base = process.env.CORVANE_TEST_TMP) {
  if (!base) return;
  try {
    fs.appendFileSync(path.join(base, 'e2e-second-starts.txt'),
      `${path.basename(process.argv[1] || 'e2e')}: ${String(reason).replace(/\s+/g, ' ').slice(0, 200)}\n`);
  } catch {}
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

// What a failed scenario prints besides its error: each opened window adds its own.
const failureReports = [];

// Runs the named steps in order, prints a line for each and ends the process with the result.
export async function scenario(name, body) {
  const started = Date.now();
  const cleanups = [];
  try {
    await body((fn) => cleanups.push(fn));
    console.log(`PASS ${name} (${Date.now() - started} ms)`);
    process.exitCode = 0;
  } catch (e) {
    console.error(`${new Date().toISOString().slice(11, 23)} FAIL ${name} after ${Date.now() - started} ms: ${e.stack || e}`);
    process.exitCode = 1;
    // What the screen showed when the scenario failed, for whoever reads the log.
    try {
      const file = path.join(os.tmpdir(), `e2e-failed-${process.pid}.png`);
      console.error(`screen at the failure: ${screenshot(file)}; the window Corvane: ${windowState()}`);
    } catch {}
    for (const report of failureReports) {
      const text = report();
      if (text) console.error(text);
    }
  } finally {
    for (const fn of cleanups.reverse()) {
      try {
        await fn();
      } catch {}
    }
    // Nothing is left to wait for: a handle still open (a socket or timer of a step that lost)
    // must not hold the result back until the test's time limit.
    setTimeout(() => process.exit(), 5000).unref();
  }
}
