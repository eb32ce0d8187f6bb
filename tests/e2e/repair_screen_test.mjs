// The repair screen in the real window against the live proxy commands: a stand-in PowerShell
// answers the inspection and the clean-up of the proxy repair library; the page shows the scan,
// the confirmation dialog and the results, and the clean-up names only the chosen findings.
import fs from 'node:fs';
import path from 'node:path';
import { check, openRealWindow, scenario, tempHome, until } from './lib/harness.mjs';
import { setTimeout as sleep } from 'node:timers/promises';
import { clickButton, placeStandin, returningUser, standinRuns, text, waitText, x } from './lib/install_machine.mjs';

const finding = (id, category, name, canClean, defaultSelected = canClean) => ({
  id,
  category,
  name,
  detail: `${name}：127.0.0.1:7890`,
  handling: canClean ? '备份后清除' : '只报告，不删除',
  canClean,
  defaultSelected,
});

const INSPECTION = {
  items: [
    finding('system', '系统代理', 'Internet 设置', true),
    finding('env-user-HTTP_PROXY', '代理环境变量', 'HTTP_PROXY（用户）', true),
    finding('process-4242', '代理进程', 'clash-verge.exe · PID 4242', true, false),
    finding('folder-clash', '代理软件目录', 'Clash Verge 配置目录', false),
  ],
  actions: [
    { id: 'system', name: 'Internet 设置', kind: 'registry' },
    { id: 'env-user-HTTP_PROXY', name: 'HTTP_PROXY（用户）', kind: 'environment' },
    { id: 'process-4242', name: 'clash-verge.exe · PID 4242', kind: 'process' },
  ],
  warnings: ['WinHTTP读取失败'],
  isAdmin: false,
  backup: null,
};

const CLEANED = {
  ok: true,
  backupId: 'b'.repeat(32),
  backupCreatedAt: '2026-12-16T08:00:00Z',
  results: [
    { id: 'system', name: 'Internet 设置', status: 'success', message: '已清理并复核' },
    { id: 'env-user-HTTP_PROXY', name: 'HTTP_PROXY（用户）', status: 'success', message: '已清理并复核' },
  ],
  notificationSent: true,
  message: '清理完成；请重新检测。已打开的终端可能需要重开。',
};

// The request lines the proxy runs sent (the second standard-input line, Base64 of JSON).
function proxyRequests(program) {
  return standinRuns(program)
    .filter((r) => r.script_name === 'corvane-proxy-bootstrap')
    .map((r) => JSON.parse(Buffer.from(Buffer.from(r.stdin_b64, 'base64').toString('utf8').split('\n')[1], 'base64').toString('utf8')));
}

const focusedText = (driver) => driver.execute('return document.activeElement ? document.activeElement.innerText.trim() : ""');

await scenario('repair screen in the real window', async (cleanup) => {
  const home = tempHome('repair');
  home.env.CORVANE_AUTOMATION = '1';
  const powershell = path.join(home.bin, 'powershell.exe');
  placeStandin(powershell, {
    rules: [
      { script: 'corvane-proxy-bootstrap', request: { '/mode': 'inspect' }, stdout: `${JSON.stringify(INSPECTION)}\n` },
      { script: 'corvane-proxy-bootstrap', request: { '/mode': 'clean' }, stdout: `${JSON.stringify(CLEANED)}\n` },
    ],
  });
  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);
  await until(() => clickButton(driver, '修复', 'nav'), { what: 'the 修复 navigation entry' });
  await waitText(driver, '逐项检测代理残留，确认后清理；需要时可还原设置。');
  await waitText(driver, '等待检测');

  check(await clickButton(driver, '检测残留'), 'the 检测残留 button');
  await waitText(driver, '4 项线索 · 已选 2 项');
  const page = await text(driver);
  for (const wanted of ['系统代理 1', '代理环境变量 1', '代理进程 1', '代理软件目录 1', '仅报告', '部分项目未完成检测：WinHTTP读取失败。无法读取的项目不会清理。']) {
    check(page.includes(wanted), `the scan shows ${wanted}`);
  }
  const boxes = await driver.execute(
    "return [...document.querySelectorAll('.repair-table tbody input')].map((b) => [b.getAttribute('aria-label'), b.checked, b.disabled])",
  );
  check(
    JSON.stringify(boxes) ===
      JSON.stringify([
        ['清理 Internet 设置', true, false],
        ['清理 HTTP_PROXY（用户）', true, false],
        ['清理 clash-verge.exe · PID 4242', false, false],
        ['清理 Clash Verge 配置目录', false, true],
      ]),
    `check boxes: ${JSON.stringify(boxes)}`,
  );
  fs.writeFileSync(path.join(home.root, 'repair-scan.png'), await driver.screenshot());

  // The dialog: focus on 取消; Escape closes it and gives the focus back to 一键清理.
  check(await clickButton(driver, '一键清理'), 'the 一键清理 button');
  await until(async () => (await focusedText(driver)) === '取消', { what: 'the focus on 取消' });
  fs.writeFileSync(path.join(home.root, 'repair-dialog.png'), await driver.screenshot());
  console.log(`screenshots: ${home.root}/repair-scan.png, repair-dialog.png`);
  const dialogText = await driver.execute("return document.querySelector('[role=alertdialog]').innerText");
  check(dialogText.includes('确认清理代理残留？') && dialogText.includes('HTTP_PROXY（用户）'), `dialog: ${dialogText}`);
  // Real keys from the X server: Tab stays among the dialog's two buttons, Escape closes it.
  x('focus', 'Corvane');
  await sleep(300);
  x('key', 'Tab');
  await until(async () => (await focusedText(driver)) === '确认清理', { what: 'Tab to 确认清理' });
  x('key', 'Tab');
  await until(async () => (await focusedText(driver)) === '取消', { what: 'Tab back to 取消' });
  x('key', 'Escape');
  await until(() => driver.execute("return !document.querySelector('[role=alertdialog]')"), { what: 'the dialog to close' });
  await until(async () => (await focusedText(driver)) === '一键清理', { what: 'the focus back on 一键清理' });

  // The clean-up sends the scan's id and the two chosen findings; the results follow.
  check(await clickButton(driver, '一键清理'), 'the 一键清理 button again');
  await until(() => driver.execute("return !!document.querySelector('[role=alertdialog]')"), { what: 'the dialog again' });
  check(await clickButton(driver, '确认清理', '[role=alertdialog]'), 'the 确认清理 button');
  await waitText(driver, '清理结果');
  await waitText(driver, '清理前设置已备份，可点击“一键还原”。');
  check((await text(driver)).includes('操作结果已记录'), 'the scan is gone after the clean-up');
  const requests = proxyRequests(powershell);
  check(requests.length === 2 && requests[0].mode === 'inspect', `requests: ${JSON.stringify(requests)}`);
  check(
    requests[1].mode === 'clean' && JSON.stringify(requests[1].actions.map((a) => a.id)) === JSON.stringify(['system', 'env-user-HTTP_PROXY']),
    `clean-up request: ${JSON.stringify(requests[1])}`,
  );
  check(await driver.execute("return !document.querySelector('.repair-toolbar button:nth-child(3)').disabled"), '一键还原 is offered');
});
