// The harness's own rules, without a window: a WebDriver session that is gone fails a wait at
// once and says so, and a window started once more is counted for the run's summary.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Driver } from './lib/driver.mjs';
import { check, kernelLines, noteSecondStart, scenario, until } from './lib/harness.mjs';

await scenario('harness: a lost session and a second start', async (cleanup) => {
  // A driver whose session has ended, as WebKitWebDriver answers once the program's window or
  // its web view is gone.
  let requests = 0;
  const server = http.createServer((req, res) => {
    requests++;
    req.resume();
    req.on('end', () => {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ value: { error: 'invalid session id', message: 'Invalid session ID', stacktrace: '' } }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  cleanup(() => new Promise((resolve) => server.close(resolve)));
  const driver = new Driver(null, server.address().port);
  driver.session = 'gone';

  const outcome = await until(() => driver.execute('return document.title'), { what: 'the page', timeoutMs: 600000 })
    .then(() => null, (e) => e);
  check(outcome && outcome.sessionLost, `the wait ended on: ${outcome}`);
  check(/WebDriver session is gone/.test(outcome.message), `the line says what was lost: ${outcome.message}`);
  check(requests === 1, `the wait asked once, not until its limit: ${requests} requests`);

  // A driven page whose web process ended: the program said so on its standard error, and the
  // first answer after the end is often only "unknown error". The call is a lost session at once,
  // and its line names the cause.
  const ended = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      res.writeHead(500, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ value: { error: 'unknown error', message: 'Could not parse script result', stacktrace: '' } }));
    });
  });
  await new Promise((resolve) => ended.listen(0, '127.0.0.1', resolve));
  cleanup(() => new Promise((resolve) => ended.close(resolve)));
  const crashed = new Driver(null, ended.address().port);
  crashed.session = 'crashed';
  crashed.stderr = "corvane: window main shows corvane://localhost/index.html\n"
    + "corvane: the automation session closes\n"
    + "corvane: the page's web process of window main ended (crashed) while WebDriver drove it: the session ends with it, and the program quits\n";
  const named = await until(() => crashed.execute('return 1'), { what: 'the page', timeoutMs: 5000 }).then(() => null, (e) => e);
  check(named && named.sessionLost, `the wait ended on: ${named}`);
  check(named.message === "the WebDriver session is gone: the page's web process ended (POST /execute/sync; the program: "
    + "corvane: the page's web process of window main ended (crashed) while WebDriver drove it: the session ends with it, and the program quits)",
    `the line: ${named.message}`);

  // Other errors still mean "not yet": the wait tries again.
  let tries = 0;
  const value = await until(() => {
    tries++;
    if (tries < 3) throw new Error('not yet');
    return 'ready';
  }, { stepMs: 1 });
  check(value === 'ready' && tries === 3, `a passing failure is waited out: ${tries}`);

  // A failed window's report carries what the kernel said since it started about a process it
  // ended or that crashed, and nothing where the log cannot be read.
  const log = [
    '[  100.000001] WebKitWebProces[4242]: segfault at 0 ip 00007f0000000000 sp 00007ffc00000000 error 4',
    '[  200.500000] eth0: link up',
    '[  201.000000] Out of memory: Killed process 5151 (WebKitWebProces) total-vm:4000000kB',
    '[  202.000000] WebKitWebProces[5252]: segfault at 8 ip 00007f0000000001 sp 00007ffc00000001 error 6',
  ].join('\n');
  check(kernelLines(200, () => log) === `the kernel since the window started:\n${log.split('\n')[2]}\n${log.split('\n')[3]}`,
    `the kernel's lines: ${kernelLines(200, () => log)}`);
  check(kernelLines(300, () => log) === '', 'nothing said since then');
  check(kernelLines(0, () => { throw new Error('dmesg: read kernel buffer failed: Operation not permitted'); }) === '', 'an unreadable log');

  // A second start of a window is one line of the run's file.
  const parent = process.env.CORVANE_TEST_TMP || os.tmpdir();
  fs.mkdirSync(parent, { recursive: true });
  const base = fs.mkdtempSync(path.join(parent, 'e2e-harness-'));
  noteSecondStart('POST /session: not within 60000 ms', base);
  noteSecondStart('again\nwith a line break', base);
  const lines = fs.readFileSync(path.join(base, 'e2e-second-starts.txt'), 'utf8').split('\n').filter(Boolean);
  check(lines.length === 2 && lines[0] === 'harness_test.mjs: POST /session: not within 60000 ms'
    && lines[1] === 'harness_test.mjs: again with a line break', `lines: ${JSON.stringify(lines)}`);
});
