// The real program on a virtual display: the main window shows the embedded page and carries
// its icon at every size of the icon group. With a tray on show (a StatusNotifier watcher with
// its panel on the bus) closing the window only hides it, and a second start ends with code 0
// and brings the window back; with no tray host (no watcher, or a watcher without a panel)
// closing it ends the program with 0.
// Run once with the session bus (GApplication) and once without (the lock-file fallback,
// where no tray can be shown either).
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  check, closeWindow, exitOf, pictureStats, scenario, screenshot, start, tempHome, until, windowState, xWindow,
} from './lib/harness.mjs';
import { readMenu, registeredIcon, startWatcher } from './tray_watcher.mjs';

// The main window: 1360 x 900, centred on the 1600 x 1000 screen of the test server.
const pageArea = '1360x900+120+50';
const iconGroup = ['16x16', '24x24', '32x32', '48x48', '64x64', '128x128', '256x256'];

async function startMapped(home, cleanup) {
  const program = start(home.env);
  cleanup(() => program.kill('SIGKILL'));
  await until(() => windowState() === 'mapped', { what: 'the main window', timeoutMs: 60000 });
  return program;
}

// What the X server holds as the window's icon: every size, as the desktop's docks read it.
function checkIcons() {
  const sizes = execFileSync(xWindow, ['icons', 'Corvane'], { encoding: 'utf8' }).trim().split('\n');
  check(JSON.stringify(sizes) === JSON.stringify(iconGroup), `_NET_WM_ICON sizes ${JSON.stringify(sizes)}`);
}

async function closeEndsWith0(program) {
  closeWindow();
  const { code, signal } = await exitOf(program, 20000);
  check(code === 0 && signal === null, `closing without a tray host ended with ${code} / ${signal}: ${program.err}`);
  check(!/setup failed|error while running/.test(program.err), `unexpected start-up error: ${program.err}`);
}

// The web view's profile: the program's local folder and its web-view folders.
const profileFolders = (home) => {
  const corvane = path.join(home.localappdata, 'Corvane');
  return [corvane, path.join(corvane, 'webview'), path.join(corvane, 'webview', 'data'), path.join(corvane, 'webview', 'cache')];
};

async function lifecycle(mode, cleanup) {
  const home = tempHome(`lifecycle-${mode}`);
  if (mode === 'no-bus') home.env.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent/corvane-test-bus';
  // The program starts with the usual umask. Without the bus it also finds the profile left
  // open to others by an earlier version; with the bus it makes the profile itself.
  process.umask(0o022);
  if (mode === 'no-bus') {
    for (const folder of profileFolders(home)) {
      fs.mkdirSync(folder, { recursive: true });
      fs.chmodSync(folder, 0o755);
    }
    fs.chmodSync(path.join(home.localappdata, 'Corvane', 'webview', 'data'), 0o777);
  }
  const watcher = mode === 'bus' ? await startWatcher(cleanup) : null;

  const first = await startMapped(home, cleanup);
  if (watcher) readMenu(await registeredIcon(watcher));
  checkIcons();

  // The page is painted: the window area holds more than one colour.
  const shot = path.join(home.root, `page-${mode}.png`);
  await until(
    () => {
      screenshot(shot, pageArea);
      const s = pictureStats(shot);
      return s.deviation > 0.02 && s.colours > 16;
    },
    { what: 'a painted page', timeoutMs: 30000, stepMs: 300 },
  );
  console.log(`screenshot: ${shot}`);

  // Its web-view data lives in the program's own folder, not WebKit's default one.
  check(fs.existsSync(path.join(home.localappdata, 'Corvane', 'webview')), 'no web-view data folder');
  check(!fs.existsSync(path.join(home.env.XDG_DATA_HOME, 'corvane')), "WebKit's default data folder was used");
  // Only this account may enter it: the page's local storage holds the support chat's user id.
  for (const folder of profileFolders(home)) {
    const bits = fs.statSync(folder).mode & 0o777;
    check(bits === 0o700, `${folder} has mode ${bits.toString(8)}, not 700`);
  }

  if (mode === 'no-bus') {
    // A second start hands over through the lock file and ends with 0; the first goes on.
    const second = start(home.env, [path.join(home.root, 'some file.txt')]);
    const { code } = await exitOf(second, 20000);
    check(code === 0, `second start ended with ${code}: ${second.err}`);
    check(windowState() === 'mapped' && first.exitCode === null, `the first instance ended: ${first.err}`);
    // No bus, so no tray: the title bar's close button is the way out.
    await closeEndsWith0(first);
    return;
  }

  // Closing the window (as the title-bar button does) hides it; the process lives on.
  closeWindow();
  await until(() => windowState() === 'unmapped', { what: 'the window to hide' });
  await sleep(500);
  check(first.exitCode === null, `the program ended after its window was closed: ${first.err}`);
  check(windowState() === 'unmapped', 'the window came back by itself');

  // A second start hands over (its arguments are ignored), ends with 0 and shows the window.
  const second = start(home.env, [path.join(home.root, 'some file.txt')]);
  const { code } = await exitOf(second, 20000);
  check(code === 0, `second start ended with ${code}: ${second.err}`);
  await until(() => windowState() === 'mapped', { what: 'the window to come back' });
  check(first.exitCode === null, 'the first instance ended');
  check(!/setup failed|error while running/.test(first.err), `unexpected start-up error: ${first.err}`);
  first.kill('SIGTERM');
  await exitOf(first, 10000);
  watcher.kill('SIGTERM');
  await watcher.gone;

  // The same bus with no panel on it: the indicator is built but nobody shows it, so closing
  // the window quits rather than leaving an invisible program behind.
  await until(() => windowState() === 'absent', { what: 'the first window to go' });
  const alone = await startMapped(tempHome('lifecycle-no-tray'), cleanup);
  await closeEndsWith0(alone);

  // A watcher that takes the icon in but has no panel to draw it: the same.
  const hostless = await startWatcher(cleanup, { host: false });
  await until(() => windowState() === 'absent', { what: 'the window to go' });
  const unseen = await startMapped(tempHome('lifecycle-no-host'), cleanup);
  readMenu(await registeredIcon(hostless));
  await closeEndsWith0(unseen);
}

const mode = process.argv[2] || 'bus';
await scenario(`window lifecycle (${mode})`, (cleanup) => lifecycle(mode, cleanup));
