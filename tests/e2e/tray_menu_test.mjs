// The tray as a desktop's panel reaches it: a StatusNotifierWatcher on the test's own session
// bus, the indicator's menu read over com.canonical.dbusmenu and its items clicked there.
// First the program as a user starts it (the items bring the hidden window back, "彻底退出"
// ends the process with 0), then a driven run whose first icon the watcher never took in (it
// is made again), then a driven run with its tray kept, where the page shows what
// "查看首页余额" sends it and "彻底退出" ends the program with a dialog open.
import { setTimeout as sleep } from 'node:timers/promises';
import {
  check, closeWindow, exitOf, openRealWindow, reloadPage, scenario, start, tempHome, until, windowState,
} from './lib/harness.mjs';
import { clickButton, gotoInstall } from './lib/install_machine.mjs';
import { processesBelow, running } from './lib/processes.mjs';
import { clickItem, readMenu, registeredIcon, startWatcher } from './tray_watcher.mjs';

const expectedLabels = ['打开 Corvane', '查看首页余额', '彻底退出'];

function checkMenu(menu) {
  check(menu.title === 'Corvane · 后台运行中', `tray title ${JSON.stringify(menu.title)}`);
  const labels = menu.items.map((i) => i.label);
  // This build's product name has no "测试": the test alert item is not there.
  check(JSON.stringify(labels) === JSON.stringify(expectedLabels), `menu ${JSON.stringify(labels)}`);
  for (const item of menu.items) {
    check(item.enabled && item.visible && item.type === 'standard', `menu item ${JSON.stringify(item)}`);
  }
}

async function hideMainWindow() {
  closeWindow();
  await until(() => windowState() === 'unmapped', { what: 'the main window to hide' });
}

await scenario('tray menu over D-Bus', async (cleanup) => {
  // As a user starts it: no automation, so the tray is built as on any desktop.
  {
    const home = tempHome('tray');
    const watcher = await startWatcher(cleanup);
    const program = start(home.env);
    cleanup(() => program.kill('SIGKILL'));
    await until(() => windowState() === 'mapped', { what: 'the main window', timeoutMs: 60000 });
    const icon = await registeredIcon(watcher);
    const menu = readMenu(icon);
    checkMenu(menu);

    await hideMainWindow();
    clickItem(icon, menu, '打开 Corvane');
    await until(() => windowState() === 'mapped', { what: '打开 Corvane to show the window' });

    await hideMainWindow();
    clickItem(icon, menu, '查看首页余额');
    await until(() => windowState() === 'mapped', { what: '查看首页余额 to show the window' });

    check(program.exitCode === null, `the program ended early: ${program.err}`);
    clickItem(icon, menu, '彻底退出');
    const { code, signal } = await exitOf(program, 20000);
    check(code === 0 && signal === null, `彻底退出 ended the process with ${code} / ${signal}: ${program.err}`);
    check(!/setup failed|error while running/.test(program.err), `start-up error: ${program.err}`);
    watcher.kill('SIGTERM');
    await sleep(200);
  }

  // An indicator the watcher on the bus never took in (the indicator library now and then
  // loses the race between its connection and the watcher's name, and never tries again): the
  // program makes its icon again, and the panel gets it.
  {
    const home = tempHome('tray-again');
    home.env.CORVANE_AUTOMATION = '1';
    home.env.CORVANE_TEST_TRAY = '1';
    home.env.CORVANE_TEST_LOSE_TRAY = '1';
    const watcher = await startWatcher(cleanup);
    const driver = await openRealWindow(home.env, cleanup);
    const icon = await registeredIcon(watcher);
    check(watcher.items.length === 1, `icons registered: ${JSON.stringify(watcher.items)}`);
    checkMenu(readMenu(icon));
    check(/made again/.test(driver.stderr), `no line about the icon made again: ${driver.stderr}`);
    await driver.quit();
    await driver.ended();
    watcher.kill('SIGTERM');
    await watcher.gone;
  }

  // Driven, with the tray kept: the page hears corvane:open-balance-home and opens its home screen.
  {
    const home = tempHome('tray-driven');
    home.env.CORVANE_AUTOMATION = '1';
    home.env.CORVANE_TEST_TRAY = '1';
    const watcher = await startWatcher(cleanup);
    const driver = await openRealWindow(home.env, cleanup);
    const icon = await registeredIcon(watcher);
    const menu = readMenu(icon);
    checkMenu(menu);

    // A returning user (an id and a finished first-run guide) lands on the shell with its navigation.
    await reloadPage(driver, `localStorage.setItem('corvane-user-id', '0f6b3c1e-5a2d-4e8f-9b7a-1c2d3e4f5a6b');
      localStorage.setItem('corvane-install-guide-v1', JSON.stringify({completed: true, pending: false, request: null}));`);
    await until(() => driver.execute(
      "return document.readyState === 'complete' && !!document.querySelector('nav [aria-current=page]')"),
    { what: 'the shell after the reload', timeoutMs: 30000 });
    await driver.execute(`window.__e2eEvents = [];
      const prior = window.__corvaneEvent;
      window.__corvaneEvent = (n, p) => { window.__e2eEvents.push([n, p]); if (prior) prior(n, p); };`);
    const currentPage = () => driver.execute(
      "const a = document.querySelector('nav [aria-current=page]'); return a ? a.getAttribute('aria-label') : null");
    const homeScreen = await until(currentPage, { what: 'the current screen' });
    await driver.execute(
      "[...document.querySelectorAll('nav .nav-item')].find(e => e.getAttribute('aria-current') !== 'page').click()");
    await until(async () => (await currentPage()) !== homeScreen, { what: 'another screen' });

    await hideMainWindow();
    clickItem(icon, menu, '打开 Corvane');
    await until(() => windowState() === 'mapped', { what: '打开 Corvane to show the window' });
    await sleep(300);
    const quiet = await driver.execute('return window.__e2eEvents');
    check(quiet.length === 0, `打开 Corvane sent events: ${JSON.stringify(quiet)}`);

    await hideMainWindow();
    clickItem(icon, menu, '查看首页余额');
    await until(() => windowState() === 'mapped', { what: '查看首页余额 to show the window' });
    const events = await until(async () => {
      const list = await driver.execute("return window.__e2eEvents.filter(e => e[0] === 'corvane:open-balance-home')");
      return list.length ? list : null;
    }, { what: 'corvane:open-balance-home', timeoutMs: 10000 });
    check(JSON.stringify(events) === JSON.stringify([['corvane:open-balance-home', null]]), JSON.stringify(events));
    await until(async () => (await currentPage()) === homeScreen, { what: 'the home screen after 查看首页余额' });

    // 彻底退出 while a dialog is open ends the program at once: the dialog's own loop does not
    // hold the quit back until someone answers it.
    await gotoInstall(driver);
    const dialog = '选择软件安装目录';
    // A machine with no install folder yet offers to choose one; the same dialog asks for it.
    await until(async () => (await clickButton(driver, '选择安装路径')) || clickButton(driver, '更换路径'),
      { what: 'the install folder button' });
    await until(() => windowState(dialog) === 'mapped', { what: `the dialog ${dialog}` });
    const [program] = processesBelow(driver.child.pid, 'corvane');
    check(program !== undefined, 'no program below the driver');
    clickItem(icon, menu, '彻底退出');
    const ended = await until(() => !running(program), { what: 'the program to end', timeoutMs: 20000 }).then(() => true, () => false);
    check(ended, `彻底退出 left the program running: dialog ${windowState(dialog)}, window ${windowState()}`);
  }
});
