// The page's web process ended from outside (killed, as a crash ends it): the window loads the
// page again at once at the address it showed, as after a reload, with one line on standard
// error; a second end soon after shows the Chinese notice instead of an empty window, and a
// second start of the program, as the notice advises, loads the page again. The program runs on
// its own here as a user starts it (a driven session ends with its page's process, and is no
// single instance), and tells what each window shows on standard error.
import { check, exitOf, scenario, start, tempHome, until, windowState } from './lib/harness.mjs';
import { processesBelow } from './lib/processes.mjs';

const NOTICE_PAGE = 'about:blank';

await scenario('page whose web process ended', async (cleanup) => {
  const home = tempHome('page-crash');
  const child = start(home.env);
  cleanup(() => child.kill('SIGKILL'));
  const lines = (what) => child.err.split('\n').filter((l) => l.includes(what));
  const ended = () => lines("the page's web process of window main ended");

  // What the window showed after the n-th end of its web process (0: before any).
  const shownAfter = (n) => {
    const all = child.err.split('\n');
    let ends = 0;
    let shown = null;
    for (const line of all) {
      if (line.includes("the page's web process of window main ended")) ends++;
      else if (ends === n && line.includes('corvane: window main shows ')) shown = line.split(' shows ')[1];
    }
    return ends === n ? shown : null;
  };
  // Every web process of the program: one page, one process.
  const killPage = () => {
    const pids = processesBelow(child.pid, 'WebKitWebProces');
    check(pids.length > 0, 'no web process below the program');
    for (const pid of pids) process.kill(pid, 'SIGKILL');
  };

  const address = await until(() => shownAfter(0), { what: 'the page', timeoutMs: 60000 });
  check(address.startsWith('corvane://localhost/index.html'), `the page: ${address}`);
  killPage();
  const back = await until(() => shownAfter(1), { what: 'the page loaded again', timeoutMs: 60000 });
  check(back === address, `loaded again at ${back}, not ${address}`);
  check(ended().length === 1 && /crashed/.test(ended()[0]) && /loaded again/.test(ended()[0]), `standard error: ${JSON.stringify(ended())}`);
  check(windowState() === 'mapped', 'the window is shown');

  // A second end within a short time: the notice, not an empty window and not a loop of reloads.
  killPage();
  const notice = await until(() => shownAfter(2), { what: 'the notice', timeoutMs: 60000 });
  check(notice === NOTICE_PAGE, `after the second end: ${JSON.stringify(lines('corvane: '))}`);
  check(ended().length === 2 && /notice/.test(ended()[1]), `standard error: ${JSON.stringify(ended())}`);
  check(child.exitCode === null && windowState() === 'mapped', 'the program and its window are still there');

  // The notice says to open Corvane again: that start hands over, ends with 0, and the window
  // loads its page again at the address it showed.
  const second = start(home.env);
  const { code } = await exitOf(second, 20000);
  check(code === 0, `the second start ended with ${code}: ${second.err}`);
  const again = await until(() => {
    const shown = shownAfter(2);
    return shown && shown !== NOTICE_PAGE ? shown : false;
  }, { what: 'the page after the second start', timeoutMs: 60000 });
  check(again === address, `loaded again at ${again}, not ${address}`);
  check(lines('a second start: window main loads its page again after the notice').length === 1, `standard error: ${child.err}`);
  // And the count starts afresh: the next end loads the page again, as the first did.
  killPage();
  const third = await until(() => shownAfter(3), { what: 'the page loaded again after the third end', timeoutMs: 60000 });
  check(third === address && /loaded again/.test(ended()[2]), `after the third end: ${JSON.stringify(ended())}`);
});
