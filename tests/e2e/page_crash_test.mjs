// The page's web process ended from outside (killed as a crash would end it): the window loads
// the page again at once and shows the screen it showed, as after a reload, with one line on
// standard error; a second end soon after shows the Chinese notice instead of an empty window.
import fs from 'node:fs';
import { check, openRealWindow, scenario, tempHome, until } from './lib/harness.mjs';

const NOTICE = '页面意外退出，请重新打开 Corvane';

// The processes below `root` (its children, theirs, …) whose name is WebKit's web process.
function webProcessesBelow(root) {
  const parent = new Map();
  const name = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      name.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p !== undefined && p > 1; p = parent.get(p)) if (p === root) return true;
    return false;
  };
  return [...name].filter(([pid, n]) => n.startsWith('WebKitWebProces') && below(pid)).map(([pid]) => pid);
}

await scenario('page whose web process ended', async (cleanup) => {
  const home = tempHome('page-crash');
  home.env.CORVANE_AUTOMATION = '1';
  const driver = await openRealWindow(home.env, cleanup);

  // A screen of its own first: the address the page keeps and a document to tell apart.
  await driver.execute("history.replaceState(null, '', location.pathname + location.search + '#e2e-screen'); sessionStorage.setItem('e2e-kept', 'yes');");
  const before = await driver.execute('return { href: location.href, origin: performance.timeOrigin }');
  const pids = webProcessesBelow(driver.child.pid);
  check(pids.length > 0, 'no web process found below the driver');
  for (const pid of pids) process.kill(pid, 'SIGKILL');

  const back = await until(async () => {
    try {
      return await driver.execute(`return performance.timeOrigin !== arguments[0] && document.readyState === 'complete' &&
        !!document.querySelector('#root > *') ? { href: location.href, kept: sessionStorage.getItem('e2e-kept') } : null`, [before.origin]);
    } catch {
      return null;  // the page is being loaded again
    }
  }, { what: 'the page back after its web process ended', timeoutMs: 60000 });
  check(back.href === before.href, `the page came back at ${back.href}, not ${before.href}`);
  const answer = await driver.invoke('get_install_root', {});
  check(answer.ok, `the page back answers: ${JSON.stringify(answer)}`);
  const lines = driver.stderr.split('\n').filter((l) => l.includes("the page's web process of window main ended"));
  check(lines.length === 1 && /crashed/.test(lines[0]) && /loaded again/.test(lines[0]), `standard error: ${JSON.stringify(lines)}`);

  // A second end within a short time: the notice, not an empty window and not a loop of reloads.
  const again = webProcessesBelow(driver.child.pid);
  check(again.length > 0 && again.every((p) => !pids.includes(p)), `the new web process: ${again} (before ${pids})`);
  for (const pid of again) process.kill(pid, 'SIGKILL');
  const notice = await until(async () => {
    try {
      const t = await driver.execute('return document.body ? document.body.innerText : ""');
      return t.includes(NOTICE) ? t : null;
    } catch {
      return null;
    }
  }, { what: 'the notice', timeoutMs: 60000 });
  check(notice.trim() === NOTICE, `notice: ${notice}`);
  const second = driver.stderr.split('\n').filter((l) => l.includes("the page's web process of window main ended"));
  check(second.length === 2 && /notice/.test(second[1]), `standard error: ${JSON.stringify(second)}`);
});
