// The install page in the real window against the live detections: stand-ins where the
// program looks for Node.js, Git and PowerShell, the GTK folder dialog answered from the
// keyboard, the footer's update check and the Codex shop link.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { check, openRealWindow, recordingOpener, scenario, tempHome, until, windowState, xWindow } from './lib/harness.mjs';

const standin = process.env.CORVANE_STANDIN;

// A copy of the stand-in program at `file` answering as `script` (see tests/support/standin.h).
export function placeStandin(file, script) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.copyFileSync(standin, file);
  fs.chmodSync(file, 0o755);
  fs.writeFileSync(`${file}.standin.json`, JSON.stringify(script));
}

const x = (...args) => execFileSync(xWindow, args, { encoding: 'utf8' }).trim();

const text = (driver) => driver.execute('return document.querySelector("main").innerText');
const waitText = (driver, wanted, what = wanted) =>
  until(async () => (await text(driver)).includes(wanted), { what, timeoutMs: 30000 });
const clickButton = (driver, label, scope = 'main') =>
  driver.execute(
    `const b = [...document.querySelectorAll(arguments[1] + ' button')].find((e) => e.innerText.trim() === arguments[0] && !e.disabled);
     if (!b) return false; b.click(); return true;`,
    [label, scope],
  );
const cardText = (driver, name) =>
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

if (process.argv[1] && import.meta.url.endsWith(path.basename(process.argv[1]))) {
  await scenario('install page in the real window', async (cleanup) => {
    const { home, root } = machine('install');
    const opened = recordingOpener(home);
    const driver = await openRealWindow(home.env, cleanup);
    await returningUser(driver);
    await gotoInstall(driver);

    // The live detections.
    await until(async () => /已就绪/.test(await cardText(driver, 'Node.js')), { what: 'Node.js detected' });
    const node = await cardText(driver, 'Node.js');
    check(node.includes('v22.12.0'), `Node.js card: ${node}`);
    check((await cardText(driver, 'Git for Windows')).includes('已就绪'), 'Git ready');
    check((await cardText(driver, 'Visual Studio Code')).includes('未安装'), 'VS Code not installed');
    await waitText(driver, '2/ 4 已就绪');
    await waitText(driver, '已安装 v1.46388.4.0', 'Claude Desktop detected');
    check((await text(driver)).includes('修复安装'), 'the repair button');
    await waitText(driver, `安装目录：${root}`);
    await until(
      () => driver.execute("return document.querySelector('.software-check-error')?.innerText ?? ''").then((t) => t.startsWith('软件清单：')),
      { what: 'the check row failure' },
    );
    fs.writeFileSync(path.join(home.root, 'install-page.png'), await driver.screenshot());

    // The folder dialog: a typed path becomes the root; Escape changes nothing.
    const chosen = path.join(home.root, 'chosen-root');
    fs.mkdirSync(chosen);
    const rootFile = path.join(home.appdata, 'Corvane', 'install-root.txt');
    const dialog = '选择软件安装目录';
    check(await clickButton(driver, '更换路径'), 'the 更换路径 button');
    await until(() => windowState(dialog) === 'mapped', { what: 'the folder dialog' });
    await sleep(500);
    x('focus', dialog);
    x('type', chosen);
    await sleep(300);
    x('key', 'Return');
    await waitText(driver, `安装目录：${chosen}`);
    check(fs.readFileSync(rootFile, 'utf8') === chosen, `install-root.txt: ${fs.readFileSync(rootFile, 'utf8')}`);
    await until(() => windowState(dialog) !== 'mapped', { what: 'the dialog to close' });

    check(await clickButton(driver, '更换路径'), 'the 更换路径 button again');
    await until(() => windowState(dialog) === 'mapped', { what: 'the folder dialog again' });
    await sleep(500);
    x('focus', dialog);
    x('key', 'Escape');
    await until(() => windowState(dialog) !== 'mapped', { what: 'the dialog to go' });
    await sleep(300);
    check((await text(driver)).includes(`安装目录：${chosen}`), 'Escape kept the root');
    check(fs.readFileSync(rootFile, 'utf8') === chosen, 'Escape kept install-root.txt');

    // The footer's update check fails (no service here) and says why on this page.
    await until(() => clickButton(driver, '首页', 'nav'), { what: 'the dashboard' });
    await until(() => clickButton(driver, '更新', 'nav'), { what: 'the update button' });
    await waitText(driver, '检查 Corvane 更新失败：');
    const notice = await driver.execute("return document.querySelector('.install-page [role=alert]')?.innerText ?? ''");
    check(/^检查 Corvane 更新失败：\S/.test(notice), `notice: ${notice}`);

    // The Codex card's shop page goes to the system browser.
    await driver.execute("[...document.querySelectorAll('[role=tab]')].find((t) => t.innerText.includes('Codex')).click()");
    await waitText(driver, 'Codex 远程安装');
    check(await clickButton(driver, '打开淘宝联系安装'), 'the shop button');
    const calls = await until(() => (opened().length ? opened() : null), { what: 'the system browser' });
    check(calls.length === 1 && /^https:\/\//.test(calls[0][0]), `opened: ${JSON.stringify(calls)}`);
  });
}
