// The page's web process ended from outside (killed, as a crash ends it): the window loads the
// page again at once at the address it showed, as after a reload, with one line on standard
// error; a second end soon after shows the Chinese notice instead of an empty window, and a
// second start of the program, as the notice advises, loads the page again. The program runs on
// its own here as a user starts it (a driven session ends with its page's process, and is no
// single instance), and tells what each window shows on standard error.
//
// With the argument `early` the web process dies as it starts, before it has told WebKit its
// process id: WebKit then ends the whole program with a fatal error, and the program's
// supervising parent starts it again showing the notice (once: a second crash soon after is the
// program's end).
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { check, closeWindow, exitOf, scenario, start, tempHome, until, waitLimit, windowState } from './lib/harness.mjs';
import { processesBelow, threadNames } from './lib/processes.mjs';

const NOTICE_PAGE = 'about:blank';
const mode = process.argv[2] || 'late';

// ---- A web process that dies as it starts ----

// The processes below `root`, read from every thread's list of children (cheap enough to read
// every millisecond or two).
function descendants(root) {
  const out = [];
  const queue = [root];
  while (queue.length > 0) {
    const pid = queue.shift();
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;  // ended meanwhile
    }
    for (const task of tasks) {
      let text = '';
      try {
        text = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8');
      } catch {}
      for (const child of text.split(' ').filter(Boolean).map(Number)) {
        out.push(child);
        queue.push(child);
      }
    }
  }
  return out;
}

const readProc = (pid, file) => {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
};
const stateOf = (pid) => {
  const stat = readProc(pid, 'stat');
  return stat ? stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) : '';
};
// Milliseconds since the process started (the kernel counts in clock ticks, 10 ms here).
const ageMs = (pid) => {
  const stat = readProc(pid, 'stat');
  const started = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) * 10;
  return Math.round(Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000 - started);
};

// The next web process below `root` that is not in `known`, killed as it starts: it is stopped
// the moment it is seen and killed while it still holds the socket it tells WebKit its process
// id through (the last number of its command line; it closes it right after writing). A
// process seen too late to be killed that early fails the step.
async function killAsItStarts(root, known, what) {
  const end = Date.now() + waitLimit(60000);
  while (Date.now() < end) {
    for (const pid of descendants(root)) {
      if (known.has(pid) || readProc(pid, 'comm').trim() !== 'WebKitWebProces') continue;
      try {
        process.kill(pid, 'SIGSTOP');
      } catch {
        continue;  // gone already
      }
      while (!['T', 't', 'Z', 'X', ''].includes(stateOf(pid))) await sleep(1);
      const args = readProc(pid, 'cmdline').split('\0').filter(Boolean);
      const idSocket = args[args.length - 1];
      const early = /^\d+$/.test(idSocket) && fs.existsSync(`/proc/${pid}/fd/${idSocket}`);
      const age = ageMs(pid);
      process.kill(pid, 'SIGKILL');
      check(early, `${what} (${pid}) had told WebKit its process id before it was stopped, ${age} ms after its start: ${args.join(' ')}`);
      console.log(`${what}: ${pid} killed ${age} ms after its start, before it sent its process id`);
      return pid;
    }
    await sleep(1);
  }
  throw new Error(`no new web process below ${root} for ${what}`);
}

// The step's result, or a failure as soon as the program has ended.
async function whileRunning(child, what, step) {
  let settled = false;
  const ended = child.ended.then(({ code, signal }) => {
    if (!settled) throw new Error(`the program ended (code ${code}, signal ${signal}) while waiting for ${what}; standard error:\n${child.err}`);
  });
  try {
    return await Promise.race([step(), ended]);
  } finally {
    settled = true;
  }
}

const lineCount = (child, what) => child.err.split('\n').filter((l) => l.includes(what)).length;
const RESTARTED = 'it is started again with the notice';
const NOTICE_START = 'started again after a crash: window main shows the notice';
const GIVEN_UP = 'it is not started once more';

// After the program was started again: the notice shows in the window, the program is there.
async function noticeAfterRestart(child) {
  await whileRunning(child, 'the notice after the program was started again', () => until(() => {
    const all = child.err.split('\n');
    const from = all.findIndex((l) => l.includes(NOTICE_START));
    return from >= 0 && all.slice(from).some((l) => l.includes(`corvane: window main shows ${NOTICE_PAGE}`));
  }, { what: 'the notice after the program was started again', timeoutMs: 60000 }));
  check(lineCount(child, RESTARTED) === 1 && lineCount(child, NOTICE_START) === 1, `standard error: ${child.err}`);
  check(/ended by signal 5 \(Trace\/breakpoint trap\)/.test(child.err), `not WebKit's fatal error: ${child.err}`);
  await until(() => windowState() === 'mapped', { what: 'the window with the notice', timeoutMs: 30000 });
  check(child.exitCode === null && child.signalCode === null, 'the program is still there');
}

async function afterTheProgram(child) {
  await exitOf(child, 20000).catch(() => {});
  await until(() => windowState() === 'absent', { what: 'the last window to go', timeoutMs: 30000 });
}

if (mode === 'early') await scenario('web process that ends as it starts', async (cleanup) => {
  // 1. The very first web process dies as it starts.
  {
    const home = tempHome('page-crash-first');
    const child = start(home.env);
    cleanup(() => child.kill('SIGKILL'));
    await killAsItStarts(child.pid, new Set(), 'the first web process');
    await noticeAfterRestart(child);
    // The single instance went with the program started again: a second start hands over to
    // it and the page comes back.
    const second = start(home.env);
    const { code } = await exitOf(second, 30000);
    check(code === 0, `the second start ended with ${code}: ${second.err}`);
    await whileRunning(child, 'the page after the second start', () => until(() => {
      const all = child.err.split('\n');
      const from = all.findIndex((l) => l.includes('a second start: window main loads its page again after the notice'));
      return from >= 0 && all.slice(from).some((l) => /corvane: window main shows corvane:\/\/localhost\/index\.html/.test(l));
    }, { what: 'the page after the second start', timeoutMs: 60000 }));
    // A real quit (the window closed with no tray to go back to) ends it with its own code.
    closeWindow();
    const quit = await exitOf(child, 30000);
    check(quit.code === 0 && quit.signal === null, `the quit ended with ${JSON.stringify(quit)}: ${child.err}`);
    await afterTheProgram(child);
  }

  // 2. The page's process ends (the page is loaded again), and its replacement dies as it starts.
  {
    const home = tempHome('page-crash-replacement');
    const child = start(home.env);
    cleanup(() => child.kill('SIGKILL'));
    await whileRunning(child, 'the page', () => until(() => /corvane: window main shows corvane:\/\/localhost\/index\.html/.test(child.err),
      { what: 'the page', timeoutMs: 60000 }));
    const known = new Set(processesBelow(child.pid, 'WebKitWebProces'));
    check(known.size > 0, 'no web process below the program');
    for (const pid of known) process.kill(pid, 'SIGKILL');
    await killAsItStarts(child.pid, known, 'the replacement web process');
    await noticeAfterRestart(child);
    check(/the page's web process of window main ended \(crashed\); the page is loaded again/.test(child.err), `standard error: ${child.err}`);
    // Ending signals sent to the supervising process reach the program itself.
    const program = descendants(child.pid).find((pid) => readProc(pid, 'comm').trim() === 'corvane');
    check(program !== undefined, 'no program below its supervising process');
    child.kill('SIGTERM');
    const ended = await exitOf(child, 30000);
    check(ended.signal === 'SIGTERM', `SIGTERM ended it with ${JSON.stringify(ended)}: ${child.err}`);
    check(['', 'Z'].includes(stateOf(program)), `the program (${program}) outlived its supervising process`);
    await afterTheProgram(child);
  }

  // 3. The notice's web process dies as it starts too: no loop of starts, the program ends by
  //    WebKit's fatal error as it would have without its parent.
  {
    const home = tempHome('page-crash-again');
    const child = start(home.env);
    cleanup(() => child.kill('SIGKILL'));
    const first = await killAsItStarts(child.pid, new Set(), 'the first web process');
    // The first program is gone with its processes; the next web process below the parent is
    // the one of the program started again.
    await killAsItStarts(child.pid, new Set([first]), "the notice's web process");
    const ended = await exitOf(child, 30000);
    check(ended.signal === 'SIGTRAP', `the second crash ended it with ${JSON.stringify(ended)}: ${child.err}`);
    check(lineCount(child, RESTARTED) === 1 && lineCount(child, NOTICE_START) === 1 && lineCount(child, GIVEN_UP) === 1,
      `standard error: ${child.err}`);
    await afterTheProgram(child);
  }
});

// ---- A web process that ends after the page loaded ----

if (mode === 'late') await scenario('page whose web process ended', async (cleanup) => {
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
  // On the virtual display the page paints on the CPU: Mesa's software GL, used by several
  // threads of one web process (Skia's GPU painters beside the compositor), now and then
  // crashed that process. The painters start with the first tiles.
  const [painter] = processesBelow(child.pid, 'WebKitWebProces');
  const threads = await until(() => {
    const names = threadNames(painter);
    return names.includes('SkiaCPUWorker') ? names : null;
  }, { what: "the web process's painting threads", timeoutMs: 30000 });
  check(!threads.includes('SkiaGPUWorker'), `the web process paints through GL: ${[...new Set(threads)].join(', ')}`);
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
