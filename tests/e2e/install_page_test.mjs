// The install page in the real window against the live detections: stand-ins where the
// program looks for Node.js, Git and PowerShell, the GTK folder dialog answered from the
// keyboard, the footer's update check and the Codex shop link.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { check, openRealWindow, recordingOpener, scenario, until, windowState } from './lib/harness.mjs';
import { cardText, chooseInDialog, clickButton, gotoInstall, machine, returningUser, text, waitText, x } from './lib/install_machine.mjs';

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
  await chooseInDialog(dialog, chosen);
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
