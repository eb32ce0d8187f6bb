// The repair screen against the fake transport: inspections, the selection, clean-up and
// restore through the confirmation dialog, failures and the dialog's keyboard.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, resultsDir, shellAnswers, startHarness } from './harness.mjs';
import { RETURNING, callsOf, deferred } from './install_support.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const item = (id, category, name, canClean, defaultSelected = canClean) => ({
  id,
  category,
  name,
  detail: `${name} = 127.0.0.1:7890`,
  handling: canClean ? '备份后清除' : '只报告，不删除',
  canClean,
  defaultSelected,
});

const BACKUP = { id: 'a'.repeat(32), createdAt: '2026-12-16T08:00:00Z' };

/** Four cleanable findings ticked at first, one process left for the user, one report-only folder. */
const SCAN = {
  scanId: 'scan-1',
  isAdmin: false,
  expiresInSeconds: 600,
  warnings: [],
  backup: null,
  items: [
    item('system', '系统代理', 'Internet 设置', true),
    item('winhttp', 'WinHTTP', 'WinHTTP 默认代理', true),
    item('env-user-HTTP_PROXY', '代理环境变量', 'HTTP_PROXY（用户）', true),
    item('env-user-HTTPS_PROXY', '代理环境变量', 'HTTPS_PROXY（用户）', true),
    item('process-4242', '代理进程', 'clash-verge.exe · PID 4242', true, false),
    item('folder-clash', '代理软件目录', 'Clash Verge 配置目录', false),
  ],
};

const CLEANED = {
  ok: true,
  backupId: BACKUP.id,
  backupCreatedAt: BACKUP.createdAt,
  message: '清理完成；请重新检测。已打开的终端可能需要重开。',
  results: [
    { id: 'system', name: 'Internet 设置', status: 'success', message: '已清理并复核' },
    { id: 'winhttp', name: 'WinHTTP 默认代理', status: 'failed', message: '未完成；原值已备份' },
    { id: 'env-user-HTTP_PROXY', name: 'HTTP_PROXY（用户）', status: 'skipped', message: '状态已变化，未处理；请重新检测' },
    { id: 'process-4242', name: 'clash-verge.exe · PID 4242', status: 'manual', message: '进程已结束' },
    { id: 'x', name: '其他', status: 'odd', message: '' },
  ],
};

const open = (answers = {}, more = {}) =>
  openPage(more.harness ?? h, {
    fake: { answers: shellAnswers(answers), ...(more.answer ? { answer: more.answer } : {}) },
    storage: RETURNING,
  });

async function gotoRepair(page) {
  await page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name: '修复' }).click();
  await page.getByRole('heading', { name: '修复', exact: true }).waitFor();
}

const button = (page, name) => page.locator('main').getByRole('button', { name, exact: true });
const status = (page) => page.locator('.repair-status');
const ticked = (page) =>
  page.locator('.repair-table tbody input').evaluateAll((boxes) => boxes.map((b) => [b.getAttribute('aria-label'), b.checked, b.disabled]));

async function scanned(answers = {}, more = {}) {
  const opened = await open({ inspect_proxy_residue: { value: SCAN }, ...answers }, more);
  await gotoRepair(opened.page);
  await button(opened.page, '检测残留').click();
  await opened.page.getByText('6 项线索 · 已选 4 项').waitFor();
  return opened;
}

describe('repair screen', () => {
  test('without the desktop back end every button is disabled and the alert says why', async () => {
    const { page, context, errors } = await openPage(h, { storage: RETURNING });
    await gotoRepair(page);
    for (const name of ['检测残留', '一键清理', '一键还原']) assert.equal(await button(page, name).isDisabled(), true, name);
    await page.getByText('请安装支持新版代理修复的 Windows 桌面版；浏览器预览不能清理本机代理。').waitFor();
    assert.equal(await page.getByText('等待检测').count(), 1);
    assert.equal(await page.getByText('检测结果有效期为10分钟，清理后需重新检测。').count(), 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('inspection answers that cannot be used, and failures, end as 检测失败', async () => {
    const cases = [
      [{ value: { items: [] } }, '检测失败：未取得有效明细'],
      [{ value: { scanId: 'scan-1', items: {} } }, '检测失败：未取得有效明细'],
      [{ value: null }, '检测失败：未取得有效明细'],
      [{ error: '已有代理检测或处理进行中' }, '检测失败：已有代理检测或处理进行中'],
      [{ error: 'command inspect_proxy_residue not found' }, '检测失败：command inspect_proxy_residue not found'],
    ];
    for (const [answer, shown] of cases) {
      const { page, context } = await open({ inspect_proxy_residue: answer });
      await gotoRepair(page);
      await button(page, '检测残留').click();
      const line = status(page);
      await line.getByText(shown, { exact: true }).waitFor();
      assert.equal(await line.getAttribute('role'), 'alert');
      assert.match(await line.getAttribute('class'), /is-error/);
      assert.equal(await button(page, '重新检测').isDisabled(), false, 'the toolbar is usable again');
      assert.equal(await page.locator('.repair-table').count(), 0);
      await context.close();
    }
  });

  test('a scan: chips in first-seen order, default ticks, report-only rows, warnings', async () => {
    const { page, context } = await scanned({
      inspect_proxy_residue: { value: { ...SCAN, warnings: ['WinHTTP读取失败', 'Git http.proxy读取失败'] } },
    });
    assert.deepEqual(await page.locator('.repair-chip').allInnerTexts(), [
      '系统代理 1',
      'WinHTTP 1',
      '代理环境变量 2',
      '代理进程 1',
      '代理软件目录 1',
    ]);
    assert.deepEqual(await ticked(page), [
      ['清理 Internet 设置', true, false],
      ['清理 WinHTTP 默认代理', true, false],
      ['清理 HTTP_PROXY（用户）', true, false],
      ['清理 HTTPS_PROXY（用户）', true, false],
      ['清理 clash-verge.exe · PID 4242', false, false],
      ['清理 Clash Verge 配置目录', false, true],
    ]);
    const report = page.locator('.repair-table tr.report-only');
    assert.equal(await report.count(), 1);
    assert.match(await report.innerText(), /仅报告\s+只报告，不删除/);
    assert.equal(await page.locator('.repair-handling.can-clean').count(), 5);
    await page.getByText('部分项目未完成检测：WinHTTP读取失败；Git http.proxy读取失败。无法读取的项目不会清理。').waitFor();
    await status(page).getByText('检测完成。核对勾选项目后，点击“一键清理”。').waitFor();
    assert.equal(await button(page, '一键还原').isDisabled(), true, 'no backup known');
    await context.close();
  });

  test('nothing cleanable: 一键清理 stays disabled and every row reads 仅报告', async () => {
    const items = [item('a', '自启动项', 'Clash 自启动', false), item('b', '代理软件目录', 'v2rayN 目录', false)];
    const { page, context } = await open({ inspect_proxy_residue: { value: { ...SCAN, items } } });
    await gotoRepair(page);
    await button(page, '检测残留').click();
    await page.getByText('2 项线索 · 已选 0 项').waitFor();
    assert.equal(await button(page, '一键清理').isDisabled(), true);
    assert.deepEqual(await page.locator('.repair-handling').allInnerTexts(), ['仅报告', '仅报告']);
    assert.deepEqual((await ticked(page)).map((t) => t[2]), [true, true]);
    await context.close();

    const empty = await open({ inspect_proxy_residue: { value: { ...SCAN, items: [] } } });
    await gotoRepair(empty.page);
    await button(empty.page, '检测残留').click();
    await empty.page.getByText('未发现代理残留项目。').waitFor();
    assert.equal(await empty.page.getByText('0 项线索 · 已选 0 项').count(), 1);
    assert.equal(await empty.page.locator('.repair-chip').count(), 0);
    await empty.context.close();
  });

  test('a clean-up sends the scan id and the chosen ids in scan order, then shows the results', async () => {
    const { page, context } = await scanned({ clean_proxy_residue: { value: CLEANED } });
    // Untick one, tick the process: the order sent is the scan's, not the order of ticking.
    await page.getByRole('checkbox', { name: '清理 WinHTTP 默认代理' }).uncheck();
    await page.getByRole('checkbox', { name: '清理 clash-verge.exe · PID 4242' }).check();
    await page.getByRole('checkbox', { name: '清理 Internet 设置' }).uncheck();
    await page.getByRole('checkbox', { name: '清理 Internet 设置' }).check();
    await page.getByText('6 项线索 · 已选 4 项').waitFor();
    await button(page, '一键清理').click();
    const dialog = page.getByRole('alertdialog', { name: '确认清理代理残留？' });
    await dialog.waitFor();
    assert.deepEqual(await dialog.locator('li b').allInnerTexts(), [
      'Internet 设置',
      'HTTP_PROXY（用户）',
      'HTTPS_PROXY（用户）',
      'clash-verge.exe · PID 4242',
    ]);
    await dialog.getByText('不删除软件配置目录、订阅、模型/API Key、登录数据或聊天记录；不处理安全软件与系统服务。').waitFor();
    await dialog.getByRole('button', { name: '确认清理' }).click();
    await page.getByRole('heading', { name: '清理结果' }).waitFor();
    assert.deepEqual(await callsOf(page, 'clean_proxy_residue'), [
      { scanId: 'scan-1', itemIds: ['system', 'env-user-HTTP_PROXY', 'env-user-HTTPS_PROXY', 'process-4242'] },
    ]);
    const states = await page.locator('.repair-results li .repair-state').evaluateAll((els) => els.map((e) => [e.textContent, e.className]));
    assert.deepEqual(states, [
      ['已完成', 'repair-state success'],
      ['未完成', 'repair-state failed'],
      ['已跳过', 'repair-state skipped'],
      ['需手动', 'repair-state manual'],
      ['待确认', 'repair-state odd'],
    ]);
    // The scan is gone; the outcome and the new backup stay.
    assert.equal(await page.locator('.repair-table').count(), 0);
    await page.getByRole('heading', { name: '操作结果已记录' }).waitFor();
    await page.getByText('查看下方逐项结果，重新检测可确认当前状态。').waitFor();
    await status(page).getByText(CLEANED.message).waitFor();
    await page.getByText('清理前设置已备份，可点击“一键还原”。进程不会自动重启；后续被改动的设置不会强行覆盖。').waitFor();
    assert.equal(await button(page, '一键清理').isDisabled(), true, 'a new clean-up needs a new inspection');
    assert.equal(await button(page, '重新检测').isDisabled(), false);
    await context.close();
  });

  test('backups: a null backupId keeps the known one; a restore uses it and keeps its time', async () => {
    const restored = deferred();
    const { page, context } = await scanned(
      { inspect_proxy_residue: { value: { ...SCAN, backup: BACKUP } } },
      {
        answer: (cmd) => {
          if (cmd === 'clean_proxy_residue')
            return { value: { ok: false, backupId: null, message: '未修改任何设置：检测结果已变化，请重新检测', results: [] } };
          if (cmd === 'restore_proxy_residue') return restored.promise;
          return undefined;
        },
      },
    );
    await button(page, '一键清理').click();
    await page.getByRole('button', { name: '确认清理' }).click();
    await status(page).getByText('未修改任何设置：检测结果已变化，请重新检测').waitFor();
    assert.equal(await button(page, '一键还原').isDisabled(), false, 'the earlier backup is still known');

    await button(page, '一键还原').click();
    const dialog = page.getByRole('alertdialog', { name: '还原上次清理前的设置？' });
    await dialog.getByText('恢复备份中的代理设置，可能重新启用代理。已被其他程序修改的设置会跳过，已关闭的代理软件需手动重新打开。').waitFor();
    await dialog.getByRole('button', { name: '确认还原' }).click();
    await button(page, '正在还原…').waitFor();
    await status(page).getByText('正在请求管理员授权并还原…').waitFor();
    assert.equal(await page.locator('.repair-findings').getAttribute('aria-busy'), 'true');
    restored.resolve({
      value: { ok: true, backupId: BACKUP.id, message: '还原处理完成，请核对逐项结果；代理进程需要手动重新打开。', results: [] },
    });
    await page.getByRole('heading', { name: '还原结果' }).waitFor();
    assert.deepEqual(await callsOf(page, 'restore_proxy_residue'), [{ backupId: BACKUP.id }]);
    assert.equal(await button(page, '一键还原').isDisabled(), false);
    await context.close();
  });

  test('failed actions: doubled full stops collapse, a missing answer has its own text, the scan is forgotten', async () => {
    const cases = [
      [{ error: '失败。 。。原因。' }, '失败。原因。'],
      [{ error: '检测结果已过期，请重新检测后清理' }, '检测结果已过期，请重新检测后清理'],
      [{ error: '第一句。第二句。。' }, '第一句。第二句。'],
      [{ value: null }, '操作结果未返回，请重新检测确认'],
      [{ value: { ok: true, message: '无结果' } }, '操作结果未返回，请重新检测确认'],
      [{ error: '' }, '操作失败，请重新检测'],
    ];
    for (const [answer, shown] of cases) {
      const { page, context } = await scanned({ clean_proxy_residue: answer });
      await button(page, '一键清理').click();
      await page.getByRole('button', { name: '确认清理' }).click();
      await status(page).getByText(shown, { exact: true }).waitFor();
      assert.equal(await page.locator('.repair-table').count(), 0, 'no scan after a failed clean-up');
      assert.equal(await page.locator('.repair-results').count(), 0);
      await context.close();
    }
  });

  test('a confirm while an operation is in flight leaves the dialog open and sends nothing', async () => {
    const { page, context } = await scanned({ inspect_proxy_residue: { sequence: [{ value: SCAN }, { pending: true }] } });
    await button(page, '一键清理').click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    // A second inspection starts behind the dialog (a click the backdrop would stop) and is held.
    await page.evaluate(() => document.querySelector('.repair-toolbar button').click());
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'inspect_proxy_residue').length === 2);
    await dialog.getByRole('button', { name: '确认清理' }).click();
    await page.waitForTimeout(200);
    assert.equal(await dialog.count(), 1, 'the dialog stays open');
    assert.deepEqual(await callsOf(page, 'clean_proxy_residue'), []);
    await context.close();
  });

  test('the dialog keyboard: focus on 取消, Tab cycles, Escape closes and returns focus to its opener', async () => {
    const scaled = await h.browser.newContext({ viewport: { width: 1360, height: 900 }, deviceScaleFactor: 1.5 });
    const { page } = await scanned({}, { harness: { ...h, context: scaled } });
    await button(page, '一键清理').click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim());
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === '取消');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), '确认清理');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), '取消');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), '确认清理');
    // The dialog fits the window at this ratio.
    const box = await dialog.boundingBox();
    assert.ok(box && box.y >= 0 && box.y + box.height <= 900, JSON.stringify(box));
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === '一键清理');
    assert.deepEqual(await callsOf(page, 'clean_proxy_residue'), []);

    // 取消 does the same.
    await button(page, '一键清理').click();
    await page.getByRole('button', { name: '取消' }).click();
    assert.equal(await dialog.count(), 0);
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === '一键清理');
    await scaled.close();
  });

  test('leaving the page and coming back shows the empty screen, even with a backup known', async () => {
    const { page, context } = await scanned({ inspect_proxy_residue: { value: { ...SCAN, backup: BACKUP } } });
    assert.equal(await button(page, '一键还原').isDisabled(), false);
    await page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name: '首页' }).click();
    await gotoRepair(page);
    await page.getByRole('heading', { name: '先检测，再选择需要清理的项目' }).waitFor();
    assert.equal(await button(page, '检测残留').isDisabled(), false);
    assert.equal(await button(page, '一键还原').isDisabled(), true);
    assert.equal(await page.getByText('等待检测').count(), 1);
    assert.equal((await callsOf(page, 'inspect_proxy_residue')).length, 1, 'no inspection of its own');
    await context.close();
  });

  test('screenshots at 1360 x 900: a scan, and its dialog', async () => {
    const { page, context, errors } = await scanned({ inspect_proxy_residue: { value: { ...SCAN, backup: BACKUP } } });
    await page.screenshot({ path: join(resultsDir, 'repair-scan-1360x900.png') });
    await button(page, '一键清理').click();
    await page.getByRole('alertdialog').waitFor();
    await page.screenshot({ path: join(resultsDir, 'repair-dialog-1360x900.png') });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
