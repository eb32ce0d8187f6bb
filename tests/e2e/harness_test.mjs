// The harness's own rules, without a window: a WebDriver session that is gone fails a wait at
// once and says so, and a window started once more is counted for the run's summary.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Driver } from './lib/driver.mjs';
import { check, noteSecondStart, scenario, until } from './lib/harness.mjs';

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

  // Other errors still mean "not yet": the wait tries again.
  let tries = 0;
  const value = await until(() => {
    tries++;
    if (tries < 3) throw new Error('not yet');
    return 'ready';
  }, { stepMs: 1 });
  check(value === 'ready' && tries === 3, `a passing failure is waited out: ${tries}`);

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
