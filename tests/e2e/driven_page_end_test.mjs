// A driven window whose page's web process ends (killed here, as a crash or the kernel ends it)
// while the install page's folder dialog is open. WebKit ends the WebDriver session with the
// process, so nothing drives that window any more: the program says so in one line and ends at
// once, dialog and all, instead of keeping the dialog up until someone answers it (a test typing
// into it would take the dialog for a working window, and learn of the lost session only after
// Return); and the test's next call fails at once, naming the page's end.
import { check, openRealWindow, scenario, until, windowState } from './lib/harness.mjs';
import { clickButton, gotoInstall, machine, returningUser, waitText } from './lib/install_machine.mjs';
import { processesBelow, running } from './lib/processes.mjs';

await scenario('driven page whose web process ended with a dialog open', async (cleanup) => {
  const { home } = machine('driven-end');
  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);
  await gotoInstall(driver);
  await waitText(driver, '安装目录：');
  const dialog = '选择软件安装目录';
  check(await clickButton(driver, '更换路径'), 'the 更换路径 button');
  await until(() => windowState(dialog) === 'mapped', { what: `the dialog ${dialog}` });

  // The program is the driver's child; its page's web process is the program's.
  const [program] = processesBelow(driver.child.pid, 'corvane');
  check(program !== undefined, 'no program below the driver');
  const pages = processesBelow(program, 'WebKitWebProces');
  check(pages.length > 0, 'no web process below the program');
  for (const pid of pages) process.kill(pid, 'SIGKILL');

  // Nobody touches the dialog: the program ends by itself, and its windows with it.
  const ended = await until(() => !running(program), { what: 'the program to end', timeoutMs: 20000 }).then(() => true, () => false);
  check(ended, `the program still runs after its page's web process ended: dialog ${windowState(dialog)}, window ${windowState()}`);
  // The X server lets the windows go once it has seen the program's connection close.
  const gone = () => windowState(dialog) === 'absent' && windowState() === 'absent';
  const cleared = await until(gone, { what: 'the windows to go', timeoutMs: 10000 }).then(() => true, () => false);
  check(cleared, `after the end: dialog ${windowState(dialog)}, window ${windowState()}`);

  // The next call fails at once and names the cause.
  const asked = Date.now();
  const lost = await driver.execute('return document.title').then(() => null, (e) => e);
  check(lost !== null && lost.sessionLost, `the call after the end: ${lost && lost.message}`);
  check(/the page's web process ended/.test(lost.message) && /while WebDriver drove it/.test(lost.message),
    `the call's error: ${lost.message}`);
  check(Date.now() - asked < 15000, `the call took ${Date.now() - asked} ms to fail`);

  // One line on the program's standard error says it; the page is not loaded again for nobody.
  const ends = driver.stderr.split('\n').filter((l) => l.includes("the page's web process of window main ended"));
  check(ends.length === 1 && /\(crashed\) while WebDriver drove it: the session ends with it, and the program quits$/.test(ends[0]),
    `standard error: ${JSON.stringify(ends)}`);
  check(!driver.stderr.includes('the page is loaded again'), `standard error: ${driver.stderr}`);
  check(/corvane: quit with code 1/.test(driver.stderr), `standard error: ${driver.stderr}`);
});
