// The install page's machine for the real-window tests: stand-ins where the program looks for
// Node.js, Git and PowerShell, a returning user, and small page helpers.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { tempHome, until, windowState, xWindow } from './harness.mjs';

const standin = process.env.CORVANE_STANDIN;

// A copy of the stand-in program at `file` answering as `script` (see tests/support/standin.h).
export function placeStandin(file, script) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.copyFileSync(standin, file);
  fs.chmodSync(file, 0o755);
  fs.writeFileSync(`${file}.standin.json`, JSON.stringify(script));
}

export const x = (...args) => execFileSync(xWindow, args, { encoding: 'utf8' }).trim();

// Answers the GTK folder dialog of that title with a typed path. A folder with sub-folders
// completes to "…/" and the first Return only opens it: Return until the dialog is gone.
export async function chooseInDialog(dialog, folder) {
  await until(() => windowState(dialog) === 'mapped', { what: `the dialog ${dialog}` });
  // A loaded machine maps the dialog well before it takes keys: give it time to settle.
  await sleep(2000);
  x('focus', dialog);
  await sleep(300);
  // A leading "/" opens the location entry, and keys typed while it opens can be lost: the
  // slash goes alone, the rest once the entry is there.
  if (folder.startsWith('/')) {
    x('type', '/');
    await sleep(800);
    x('type', folder.slice(1));
  } else {
    x('type', folder);
  }
  await sleep(300);
  for (let i = 0; i < 3 && windowState(dialog) === 'mapped'; i++) {
    x('key', 'Return');
    await sleep(1500);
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
  await driver.execute(`localStorage.setItem('corvane-user-id', '0f6b3c1e-5a2d-4e8f-9b7a-1c2d3e4f5a6b');
    localStorage.setItem('corvane-install-guide-v1', JSON.stringify({completed: true, pending: false, request: null}));
    setTimeout(() => location.reload(), 0);`);
  await sleep(500);
  await until(() => driver.execute("return document.readyState === 'complete' && !!document.querySelector('.app-frame')"),
    { what: 'the shell', timeoutMs: 30000 });
}

export async function gotoInstall(driver) {
  await until(() => clickButton(driver, '安装', 'nav'), { what: 'the 安装 navigation entry' });
  await waitText(driver, '安装中心');
}

