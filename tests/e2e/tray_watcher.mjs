// The desktop panel's side of the tray for the window tests: a StatusNotifierWatcher on the
// test's own session bus (corvane-e2e-tray watch) that notes every icon that registers, and
// the icon's menu read and clicked over com.canonical.dbusmenu.
import { spawn, execFileSync } from 'node:child_process';
import { check, until, within } from './lib/harness.mjs';

const trayTool = process.env.CORVANE_E2E_TRAY;

// `host` false: a watcher with no panel behind it (it still takes the icons in).
export async function startWatcher(cleanup, { host = true } = {}) {
  const child = spawn(trayTool, host ? ['watch'] : ['watch', 'no-host'], { stdio: ['ignore', 'pipe', 'pipe'] });
  cleanup(() => child.kill('SIGTERM'));
  child.items = [];
  child.err = '';
  child.stderr.on('data', (d) => (child.err += d));
  let buffered = '';
  const ready = new Promise((resolve) => {
    child.stdout.on('data', (d) => {
      buffered += d;
      for (let end = buffered.indexOf('\n'); end >= 0; end = buffered.indexOf('\n')) {
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + 1);
        if (line === 'ready') resolve();
        const item = /^item (\S+) (\S+)$/.exec(line);
        if (item) child.items.push({ bus: item[1], path: item[2] });
      }
    });
  });
  await within(10000, `the watcher (${child.err})`, ready);
  child.gone = new Promise((resolve) => child.once('exit', resolve));
  return child;
}

export async function registeredIcon(watcher) {
  return until(() => watcher.items.at(-1), { what: 'the tray icon to register', timeoutMs: 60000 });
}

// A call the program answers on its event loop: once it is back, the program has also handled
// the watcher's answer to its registration (sent before it).
export function readMenu(icon) {
  return JSON.parse(execFileSync(trayTool, ['menu', icon.bus, icon.path], { encoding: 'utf8' }));
}

export function clickItem(icon, menu, label) {
  const item = menu.items.find((i) => i.label === label);
  check(item, `no menu item ${label}: ${JSON.stringify(menu.items)}`);
  execFileSync(trayTool, ['click', icon.bus, menu.menu, String(item.id)]);
}
