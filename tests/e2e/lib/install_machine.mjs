// The install page's machine for the real-window tests: stand-ins where the program looks for
// Node.js, Git and PowerShell, a returning user, and small page helpers.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { reloadPage, tempHome, until, windowState, xWindow } from './harness.mjs';

const standin = process.env.CORVANE_STANDIN;

// A copy of the stand-in program at `file` answering as `script` (see tests/support/standin.h).
export function placeStandin(file, script) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.copyFileSync(standin, file);
  fs.chmodSync(file, 0o755);
  fs.writeFileSync(`${file}.standin.json`, JSON.stringify(script));
}

// The runs the copy at `file` has recorded so far, whole lines only: the program may be running
// that copy while the test reads, and a record still being written has no LF yet.
export function standinRuns(file) {
  const log = `${file}.standin.log`;
  if (!fs.existsSync(log)) return [];
  const text = fs.readFileSync(log, 'utf8');
  return text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

export const x = (...args) => execFileSync(xWindow, args, { encoding: 'utf8' }).trim();

// Answers the GTK folder dialog of that title with a typed absolute path.
// - The first "/" opens the dialog's location entry; keys typed while it opens go astray on a
//   loaded machine (seen as "//e2e-…"), so the slash goes alone and the rest after a pause.
// - A folder with sub-folders completes to "…/" and the first Return only opens it, so Return
//   is pressed again while the dialog stays, but only after waiting for it to go: a dialog
//   that accepted and is slow to unmap must not pass a second Return to the main window.
// - A dialog that goes before it is answered went with its program (whose driven page's web
//   process ended, say): that is said at once, with the main window's state, instead of a
//   failed key tool.
export async function chooseInDialog(dialog, folder) {
  const mapped = () => windowState(dialog) === 'mapped';
  await until(mapped, { what: `the dialog ${dialog}` });
  // A loaded machine maps the dialog well before it takes keys: give it time to settle.
  await sleep(2000);
  if (!mapped()) throw new Error(`the dialog ${dialog} went before it was answered; the window Corvane: ${windowState()}`);
  x('focus', dialog);
  await sleep(300);
  x('type', '/');
  await sleep(1000);
  x('type', folder.replace(/^\/+/, ''));
  await sleep(500);
  for (let i = 0; i < 3 && mapped(); i++) {
    x('key', 'Return');
    const gone = await until(() => !mapped(), { what: `the dialog ${dialog} to go`, timeoutMs: 8000 }).then(() => true, () => false);
    // Kept in the test's output: which Return closed the dialog, if any.
    console.error(`${new Date().toISOString().slice(11, 23)} folder dialog: Return ${i + 1} ${gone ? 'closed it' : 'left it open'}`);
  }
}

export const text = (driver) => driver.execute('return document.querySelector("main").innerText');
export const waitText = (driver, wanted, what = wanted) =>
  until(async () => (await text(driver)).includes(wanted), { what, timeoutMs: 30000 });
export const clickButton = (driver, label, scope = 'main') =>
  driver.execute(
    `const b = [...document.querySelectorAll(arguments[1] + ' button')].find((e) => e.innerText.trim() === arguments[0] && !e.disabled);
     if (!b) return false; b.click(); return true;`,
    [label, scope],
  );
export const cardText = (driver, name) =>
  driver.execute(
    `const c = [...document.querySelectorAll('.tool-card')].find((e) => e.querySelector('h3')?.innerText.startsWith(arguments[0]));
     return c ? c.innerText : '';`,
    [name],
  );

export function machine(name) {
  const home = tempHome(name);
  home.env.CORVANE_AUTOMATION = '1';
  const root = path.join(home.root, 'tools');
  fs.mkdirSync(path.join(home.appdata, 'Corvane'), { recursive: true });
  fs.writeFileSync(path.join(home.appdata, 'Corvane', 'install-root.txt'), root);
  placeStandin(path.join(root, 'NodeJS', 'node.exe'), { default: { stdout: 'v22.12.0' } });
  placeStandin(path.join(root, 'Git', 'cmd', 'git.exe'), { default: { stdout: 'git version 2.47.1.windows.1' } });
  placeStandin(path.join(home.bin, 'powershell.exe'), {
    rules: [
      {
        script_contains: "Get-AppxPackage -Name 'Claude'",
        stdout: '1.46388.4.0|C:\\Program Files\\WindowsApps\\Claude_1.46388.4.0_x64__pzs8sxrjxfjjc',
      },
    ],
  });
  return { home, root };
}

// A returning user (id and finished guide), then a fresh start of the page.
export async function returningUser(driver) {
  await reloadPage(driver, `localStorage.setItem('corvane-user-id', '0f6b3c1e-5a2d-4e8f-9b7a-1c2d3e4f5a6b');
    localStorage.setItem('corvane-install-guide-v1', JSON.stringify({completed: true, pending: false, request: null}));`);
  await until(() => driver.execute("return document.readyState === 'complete' && !!document.querySelector('.app-frame')"),
    { what: 'the shell', timeoutMs: 30000 });
}

export async function gotoInstall(driver) {
  await until(() => clickButton(driver, '安装', 'nav'), { what: 'the 安装 navigation entry' });
  await waitText(driver, '安装中心');
}

