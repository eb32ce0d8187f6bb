// The tool library in the real window against the live companion commands: with no install
// root, "下载安装" opens the GTK folder dialog (Escape changes nothing); a root chosen through
// the dialog holds a CC Switch stand-in, which the next detection finds; an install whose
// download cannot be reached says so on the card's notice.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { check, openRealWindow, scenario, tempHome, until, windowState } from './lib/harness.mjs';
import { chooseInDialog, clickButton, placeStandin, returningUser, text, waitText, x } from './lib/install_machine.mjs';

const DIALOG = '选择软件安装目录';

const cardOf = (driver, name) =>
  driver.execute(
    `const c = [...document.querySelectorAll('.library-card')].find((e) => e.querySelector('h3')?.innerText === arguments[0]);
     return c ? c.innerText : '';`,
    [name],
  );
const clickCard = (driver, name, label) =>
  driver.execute(
    `const c = [...document.querySelectorAll('.library-card')].find((e) => e.querySelector('h3')?.innerText === arguments[0]);
     const b = c && [...c.querySelectorAll('button')].find((e) => e.innerText.trim() === arguments[1] && !e.disabled);
     if (!b) return false; b.click(); return true;`,
    [name, label],
  );

// Closes the folder dialog with Escape.
async function escapeDialog() {
  await until(() => windowState(DIALOG) === 'mapped', { what: 'the folder dialog' });
  // A loaded machine maps the dialog well before it takes keys: give it time to settle.
  await sleep(2000);
  x('focus', DIALOG);
  await sleep(300);
  x('key', 'Escape');
  await until(() => windowState(DIALOG) !== 'mapped', { what: 'the folder dialog to close' });
}

await scenario('tool library in the real window', async (cleanup) => {
  const home = tempHome('library');
  home.env.CORVANE_AUTOMATION = '1';
  const root = path.join(home.root, 'apps');
  placeStandin(path.join(root, 'CC Switch', 'cc-switch.exe'), {});
  // A second folder (one of the program's own, so the root is still taken as its own): with a
  // single one the dialog's completion would step into it.
  fs.mkdirSync(path.join(root, 'Tools'));
  // Windows' own answers: the product version of the stand-in; no uninstall entries.
  placeStandin(path.join(home.bin, 'powershell.exe'), {
    rules: [{ script: 'corvane-product-version', script_contains: 'cc-switch.exe', stdout: '3.20.2' }],
  });
  const rootFile = path.join(home.appdata, 'Corvane', 'install-root.txt');

  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);
  await until(() => clickButton(driver, '工具库', 'nav'), { what: 'the 工具库 navigation entry' });
  await waitText(driver, '选择路径，然后安装需要的软件。');
  await waitText(driver, '尚未选择');
  await until(async () => (await cardOf(driver, 'Clash Verge')).includes('可安装 v2.5.2'), { what: 'the Clash Verge card' });
  check((await cardOf(driver, 'CC Switch')).includes('未安装'), 'CC Switch not found before a root is set');

  // No root: the chooser opens first; Escape starts nothing and leaves no notice.
  check(await clickCard(driver, 'Clash Verge', '下载安装'), 'the Clash Verge install button');
  await escapeDialog();
  await sleep(300);
  check(!(await driver.execute("return !!document.querySelector('.library-notice')")), 'no notice after Escape');
  check(!fs.existsSync(rootFile), 'no root stored after Escape');

  // The root chosen through the dialog; the check row detects again and finds CC Switch.
  await driver.execute("document.querySelector('.library-root').click()");
  await chooseInDialog(DIALOG, root);
  await until(() => windowState(DIALOG) !== 'mapped', { what: 'the folder dialog to close' });
  await waitText(driver, root);
  check(fs.readFileSync(rootFile, 'utf8') === root, `install-root.txt: ${fs.existsSync(rootFile) && fs.readFileSync(rootFile, 'utf8')}`);
  // A release check may still be running (the row then reads 检查中… and takes no click).
  await until(() => clickButton(driver, '检查软件更新'), { what: 'the check row' });
  await until(async () => (await cardOf(driver, 'CC Switch')).includes('已就绪'), { what: 'CC Switch detected' });
  const cc = await cardOf(driver, 'CC Switch');
  check(cc.includes('v3.20.2') && cc.includes('卸载'), `CC Switch card: ${cc}`);

  // An install whose download cannot be reached fails with the back end's reason.
  check(await clickCard(driver, 'Clash Verge', '下载安装'), 'the Clash Verge install button with a root');
  const notice = await until(
    async () => {
      const t = await driver.execute("return document.querySelector('.library-notice')?.innerText ?? ''");
      return t.startsWith('Clash Verge 安装失败：') ? t : null;
    },
    { what: 'the install failure', timeoutMs: 90000 },
  );
  check(/^Clash Verge 安装失败：\S/.test(notice), `notice: ${notice}`);
  check((await cardOf(driver, 'Clash Verge')).includes('下载安装'), 'the card is free again');
  check(!(await text(driver)).includes('处理中'), 'no card left busy');
  fs.writeFileSync(path.join(home.root, 'library.png'), await driver.screenshot());
  console.log(`screenshot: ${path.join(home.root, 'library.png')}`);
});
