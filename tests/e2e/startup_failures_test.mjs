// Fatal start-up failures end the real program with code 101 and a line on standard error.
import fs from 'node:fs';
import path from 'node:path';
import { check, exitOf, scenario, start, tempHome, until, windowState } from './lib/harness.mjs';

await scenario('start-up failures', async (cleanup) => {
  // The tray cannot be built (forced through the test seam of a driven run).
  {
    const home = tempHome('tray');
    home.env.CORVANE_AUTOMATION = '1';
    home.env.CORVANE_TEST_FAIL_TRAY = '1';
    const child = start(home.env);
    cleanup(() => child.kill('SIGKILL'));
    const { code } = await exitOf(child, 60000);
    check(code === 101, `tray failure ended with ${code}`);
    const lines = child.err.split('\n').filter((l) => /setup failed/.test(l));
    check(lines.length === 1 && /tray icon cannot be built/.test(lines[0]), `stderr: ${child.err}`);
  }

  // The seam is ignored on a user's run (no automation): the program starts and stays up.
  {
    const home = tempHome('tray-ignored');
    home.env.CORVANE_TEST_FAIL_TRAY = '1';
    const child = start(home.env);
    cleanup(() => child.kill('SIGKILL'));
    await until(() => windowState() === 'mapped', { what: 'the main window', timeoutMs: 60000 });
    check(child.exitCode === null, `the program ended: ${child.err}`);
    child.kill('SIGTERM');
    await exitOf(child, 10000);
  }

  // A driven run's settings file that is unreadable or wrong stops the start before any
  // service is reached; one line names the problem.
  const badSettings = [
    ['missing', null, /does not exist/],
    ['json', '{"tools.update_host": ', /not valid JSON/],
    ['member', '{"tools.update_hots": "127.0.0.1:1"}', /unknown member "tools\.update_hots"/],
    ['type', '{"desktop.gateway_port": "28642"}', /"desktop\.gateway_port" must be a whole number/],
  ];
  for (const [name, content, says] of badSettings) {
    const home = tempHome(`settings-${name}`);
    const file = path.join(home.root, 'test-settings.json');
    if (content !== null) fs.writeFileSync(file, content);
    home.env.CORVANE_AUTOMATION = '1';
    home.env.CORVANE_TEST_SETTINGS = file;
    const child = start(home.env);
    cleanup(() => child.kill('SIGKILL'));
    const { code } = await exitOf(child, 60000);
    check(code === 101, `settings ${name} ended with ${code}`);
    const lines = child.err.split('\n').filter((l) => l.trim());
    check(lines.length === 1 && /^Corvane setup failed: /.test(lines[0]) && says.test(lines[0]), `settings ${name}: ${child.err}`);
  }

  // Without automation the variable is ignored, even naming a broken file.
  {
    const home = tempHome('settings-ignored');
    const file = path.join(home.root, 'test-settings.json');
    fs.writeFileSync(file, 'not json');
    home.env.CORVANE_TEST_SETTINGS = file;
    const child = start(home.env);
    cleanup(() => child.kill('SIGKILL'));
    await until(() => windowState() === 'mapped', { what: 'the main window', timeoutMs: 60000 });
    check(child.exitCode === null && !/setup failed/.test(child.err), `the program ended: ${child.err}`);
    child.kill('SIGTERM');
    await exitOf(child, 10000);
  }

  // The framework cannot start: no display to open.
  {
    const home = tempHome('display');
    home.env.DISPLAY = ':65000';
    const child = start(home.env);
    cleanup(() => child.kill('SIGKILL'));
    const { code } = await exitOf(child, 30000);
    check(code === 101, `no display ended with ${code}`);
    check(/^error while running Corvane: .*\S/m.test(child.err), `stderr: ${child.err}`);
  }
});
