// Fatal start-up failures end the real program with code 101 and a line on standard error.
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
