// The tool library against the fake transport: detections and version texts, install, update
// and uninstall with their notices, the install-root chooser, and an operation that outlives a
// visit elsewhere.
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

const cc = (installed, version = '', path = installed ? 'D:\\Corvane\\CC Switch\\cc-switch.exe' : '') => ({
  id: 'cc-switch',
  installed,
  version,
  path,
});
const clash = (installed, version = '') => ({
  id: 'clash-verge',
  installed,
  version,
  path: installed ? 'D:\\Corvane\\Clash Verge\\clash-verge.exe' : '',
});
const release = (id, version, enabled = true) => ({ id, version, enabled, downloadUrl: `https://x/${id}-${version}`, sha256: '0'.repeat(64) });

const open = (answers = {}, more = {}) =>
  openPage(h, {
    fake: {
      answers: shellAnswers({ detect_cc_switch: { value: cc(false) }, detect_clash_verge: { value: clash(false) }, ...answers }),
      ...(more.answer ? { answer: more.answer } : {}),
    },
    storage: RETURNING,
  });

const nav = (page, name) => page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name, exact: true });
async function gotoLibrary(page) {
  await nav(page, '工具库').click();
  await page.getByRole('heading', { name: '工具库' }).waitFor();
}
const card = (page, name) => page.locator('.library-card', { has: page.getByRole('heading', { name }) });
const version = (page, name) => card(page, name).locator('.library-version').innerText();
const notice = (page) => page.locator('.library-notice');
const buttons = (page, name) => card(page, name).getByRole('button').allInnerTexts();

describe('tool library', () => {
  test('the cards read the detections; version texts follow the release list', async () => {
    const cases = [
      // [detections, releases, CC Switch text, Clash Verge text]
      [[cc(false), clash(false)], [], '可安装 v3.20.2', '可安装 v2.5.2'],
      [[cc(false), clash(false)], [release('cc-switch', '3.21.0'), release('cc-switch', '3.22.0', false)], '可安装 v3.21.0', '可安装 v2.5.2'],
      [[cc(true, ''), clash(true, 'V2.5.2')], [], 'v版本未知', 'v2.5.2'],
      [[cc(true, 'v3.20.2'), clash(true, '2.5.2')], [], 'v3.20.2', 'v2.5.2'],
    ];
    for (const [[c, v], releases, ccText, clashText] of cases) {
      const { page, context } = await open({
        detect_cc_switch: { value: c },
        detect_clash_verge: { value: v },
        get_software_releases: { value: { ok: true, releases } },
      });
      await gotoLibrary(page);
      await card(page, 'CC Switch').locator('.library-version', { hasText: ccText }).waitFor();
      assert.equal(await version(page, 'CC Switch'), ccText);
      assert.equal(await version(page, 'Clash Verge'), clashText);
      const pill = await card(page, 'CC Switch').locator('.library-pill').innerText();
      assert.equal(pill, c.installed ? '已就绪' : '未安装');
      assert.deepEqual(await buttons(page, 'CC Switch'), [c.installed ? '卸载' : '下载安装']);
      await context.close();
    }
  });

  test('not live yet: the cards read 未安装 and an install says the command is missing', async () => {
    const missing = (cmd) => ({ error: `command ${cmd} not found` });
    const { page, context } = await open({
      detect_cc_switch: missing('detect_cc_switch'),
      detect_clash_verge: missing('detect_clash_verge'),
      install_cc_switch: missing('install_cc_switch'),
    });
    await gotoLibrary(page);
    await page.getByText('D:\\Corvane', { exact: true }).waitFor();
    assert.equal(await version(page, 'CC Switch'), '可安装 v3.20.2');
    assert.equal(await version(page, 'Clash Verge'), '可安装 v2.5.2');
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
    await notice(page).getByText('CC Switch 安装失败：command install_cc_switch not found').waitFor();
    await context.close();
  });

  test('no root: the chooser opens first; cancelling sends nothing and leaves the notice', async () => {
    const { page, context } = await open({
      get_install_root: { value: '' },
      'plugin:dialog|open': { sequence: [{ value: null }, { value: 'E:\\Apps' }] },
      set_install_root: { value: { ok: true, path: 'E:\\Apps' } },
      install_cc_switch: { value: { ok: true, detected: cc(true, '3.20.2', 'E:\\Apps\\CC Switch\\cc-switch.exe') } },
    });
    await gotoLibrary(page);
    await page.getByText('尚未选择').waitFor();
    await page.getByRole('button', { name: /安装路径/ }).getByText('选择路径').waitFor();
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:dialog|open'));
    await page.waitForTimeout(200);
    assert.deepEqual(await callsOf(page, 'install_cc_switch'), []);
    assert.equal(await notice(page).count(), 0);
    const [dialog] = await callsOf(page, 'plugin:dialog|open');
    assert.equal(dialog.options.title, '选择软件安装目录');

    // Chosen the second time: the root is set, then the install runs.
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
    await notice(page).getByText('CC Switch 安装成功。').waitFor();
    assert.deepEqual(await callsOf(page, 'set_install_root'), [{ path: 'E:\\Apps' }]);
    assert.deepEqual(await callsOf(page, 'install_cc_switch'), [{ expectedVersion: null }]);
    await page.getByText('E:\\Apps', { exact: true }).waitFor();
    await page.getByRole('button', { name: /安装路径/ }).getByText('更换').waitFor();
    await context.close();
  });

  test('a fresh install sends no version; 更新 sends the offered one; success refreshes the release watcher', async () => {
    const releases = { value: { ok: true, releases: [release('cc-switch', '3.21.0'), release('clash-verge', '2.6.0')] } };
    const { page, context } = await open({
      detect_clash_verge: { value: clash(true, '2.5.2') },
      get_software_releases: releases,
      install_cc_switch: { value: { ok: true, detected: cc(true, '3.21.0') } },
      install_clash_verge: { value: { ok: true, detected: clash(true, '2.6.0') } },
    });
    await gotoLibrary(page);
    const offer = card(page, 'Clash Verge').locator('.library-offer');
    await offer.getByText('可更新至 v2.6.0').waitFor();
    assert.deepEqual(await buttons(page, 'Clash Verge'), ['更新', '卸载']);
    assert.equal(await card(page, 'CC Switch').locator('.library-offer').count(), 0, 'no offer for a tool that is not installed');

    const listed = (await callsOf(page, 'get_software_releases')).length;
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
    await notice(page).getByText('CC Switch 安装成功。').waitFor();
    assert.equal(await version(page, 'CC Switch'), 'v3.21.0');
    await card(page, 'Clash Verge').getByRole('button', { name: '更新' }).click();
    await notice(page).getByText('Clash Verge 安装成功。').waitFor();
    assert.deepEqual(await callsOf(page, 'install_cc_switch'), [{ expectedVersion: null }]);
    assert.deepEqual(await callsOf(page, 'install_clash_verge'), [{ expectedVersion: '2.6.0' }]);
    await page.waitForFunction((n) => window.__calls.filter((c) => c.cmd === 'get_software_releases').length === n + 2, listed);
    assert.equal(await card(page, 'Clash Verge').locator('.library-offer').count(), 0);
    await context.close();
  });

  test('install failures: the notice names the tool and the reason; the watcher is not refreshed', async () => {
    const cases = [
      [{ value: { ok: true } }, 'CC Switch 安装失败：安装程序已结束，但没有找到软件文件'],
      [{ value: { ok: true, detected: cc(true, '3.20.2', '') } }, 'CC Switch 安装失败：安装程序已结束，但没有找到软件文件'],
      [{ value: { ok: true, detected: cc(false) } }, 'CC Switch 安装失败：安装程序已结束，但没有找到软件文件'],
      [{ value: { ok: false, message: 'CC Switch 安装包校验失败' } }, 'CC Switch 安装失败：CC Switch 安装包校验失败'],
      [{ value: { ok: false } }, 'CC Switch 安装失败：安装失败'],
      [{ error: '请先选择安装路径' }, 'CC Switch 安装失败：请先选择安装路径'],
    ];
    for (const [answer, shown] of cases) {
      const held = deferred();
      const { page, context } = await open({}, { answer: (cmd) => (cmd === 'install_cc_switch' ? held.promise : undefined) });
      await gotoLibrary(page);
      await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'detect_cc_switch'));
      const listed = (await callsOf(page, 'get_software_releases')).length;
      await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
      await notice(page).getByText('正在下载并安装 CC Switch…').waitFor();
      const main = card(page, 'CC Switch').getByRole('button', { name: '处理中' });
      assert.equal(await main.isDisabled(), true);
      held.resolve(answer);
      await notice(page).getByText(shown, { exact: true }).waitFor();
      assert.equal(await version(page, 'CC Switch'), '可安装 v3.20.2', 'the card keeps its state');
      assert.deepEqual(await buttons(page, 'CC Switch'), ['下载安装']);
      assert.equal((await callsOf(page, 'get_software_releases')).length, listed);
      await context.close();
    }
  });

  test('uninstall: the confirmation, a still-detected tool, a removed one, a failure', async () => {
    const cases = [
      // [uninstall answer, detection after it, notice]
      [{ value: { ok: true } }, cc(true, '3.20.2'), 'CC Switch 仍能被检测到：D:\\Corvane\\CC Switch\\cc-switch.exe'],
      [{ value: { ok: true } }, cc(true, '3.20.2', ''), 'CC Switch 仍能被检测到：请重试'],
      [{ value: { ok: true } }, cc(false), 'CC Switch 已卸载。'],
      [{ value: { ok: false, message: '卸载程序返回 1603' } }, null, 'CC Switch 卸载失败：卸载程序返回 1603'],
      [{ error: '已取消管理员授权' }, null, 'CC Switch 卸载失败：已取消管理员授权'],
    ];
    for (const [answer, after, shown] of cases) {
      const { page, context } = await open({
        detect_cc_switch: { sequence: [{ value: cc(true, '3.20.2') }, { value: after ?? cc(true, '3.20.2') }] },
        uninstall_cc_switch: answer,
      });
      const dialogs = [];
      let accept = false;
      page.on('dialog', (d) => {
        dialogs.push(d.message());
        void (accept ? d.accept() : d.dismiss());
      });
      await gotoLibrary(page);
      const remove = card(page, 'CC Switch').getByRole('button', { name: '卸载' });
      await remove.waitFor();
      await remove.click();
      await page.waitForTimeout(200);
      assert.deepEqual(await callsOf(page, 'uninstall_cc_switch'), [], 'declined: nothing sent');
      accept = true;
      await remove.click();
      await notice(page).getByText(shown, { exact: true }).waitFor();
      assert.deepEqual(dialogs, ['确定卸载 CC Switch 吗？用户配置会保留。', '确定卸载 CC Switch 吗？用户配置会保留。']);
      const stillThere = !after || after.installed;
      assert.equal(await card(page, 'CC Switch').locator('.library-pill').innerText(), stillThere ? '已就绪' : '未安装');
      assert.equal((await callsOf(page, 'detect_cc_switch')).length, after ? 2 : 1);
      await context.close();
    }
  });

  test('a bridge without the install or uninstall method says so', async () => {
    const { page, context } = await open({ detect_clash_verge: { value: clash(true, '2.5.2') } });
    await page.evaluate(() => {
      delete window.corvaneDesktop.installCcSwitch;
      delete window.corvaneDesktop.uninstallClashVerge;
    });
    page.on('dialog', (d) => void d.accept());
    await gotoLibrary(page);
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
    await notice(page).getByText('请使用 Windows 桌面测试版安装。', { exact: true }).waitFor();
    await card(page, 'Clash Verge').getByRole('button', { name: '卸载' }).click();
    await notice(page).getByText('当前桌面版不支持卸载，请更新 Corvane。', { exact: true }).waitFor();
    assert.deepEqual(await buttons(page, 'CC Switch'), ['下载安装'], 'no card was left busy');
    await context.close();
  });

  test('an install outlives a visit elsewhere: 处理中 on return, no second install, the late answer only ends the flag', async () => {
    const held = deferred();
    const { page, context } = await open({}, { answer: (cmd) => (cmd === 'install_cc_switch' ? held.promise : undefined) });
    await gotoLibrary(page);
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
    await card(page, 'CC Switch').getByRole('button', { name: '处理中' }).waitFor();
    await nav(page, '首页').click();
    await gotoLibrary(page);
    const busy = card(page, 'CC Switch').getByRole('button', { name: '处理中' });
    await busy.waitFor();
    assert.equal(await busy.isDisabled(), true);
    await busy.click({ force: true });
    assert.deepEqual(await buttons(page, 'Clash Verge'), ['下载安装'], 'the other tool is free');
    assert.equal((await callsOf(page, 'install_cc_switch')).length, 1);

    // The answer arrives while the screen is away: the flag ends, nothing else changes.
    await nav(page, '首页').click();
    const listed = (await callsOf(page, 'get_software_releases')).length;
    held.resolve({ value: { ok: true, detected: cc(true, '3.20.2') } });
    await page.waitForTimeout(300);
    await gotoLibrary(page);
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).waitFor();
    assert.equal(await notice(page).count(), 0);
    assert.equal((await callsOf(page, 'get_software_releases')).length, listed, 'no refresh for an answer while away');
    assert.equal((await callsOf(page, 'install_cc_switch')).length, 1);
    await context.close();
  });

  test('an answer that arrives after the return applies to the screen shown', async () => {
    const held = deferred();
    const { page, context } = await open({}, { answer: (cmd) => (cmd === 'install_cc_switch' ? held.promise : undefined) });
    await gotoLibrary(page);
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
    await nav(page, '模型').click();
    await gotoLibrary(page);
    held.resolve({ value: { ok: true, detected: cc(true, '3.20.2') } });
    await notice(page).getByText('CC Switch 安装成功。').waitFor();
    assert.equal(await version(page, 'CC Switch'), 'v3.20.2');
    await context.close();
  });

  test('the check row refreshes the release list and the detections together', async () => {
    const { page, context } = await open({ detect_cc_switch: { sequence: [{ value: cc(false) }, { value: cc(true, '3.20.2') }] } });
    await gotoLibrary(page);
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'detect_cc_switch'));
    const listed = (await callsOf(page, 'get_software_releases')).length;
    await page.getByRole('button', { name: '检查软件更新' }).click();
    await card(page, 'CC Switch').locator('.library-pill', { hasText: '已就绪' }).waitFor();
    assert.equal((await callsOf(page, 'get_software_releases')).length, listed + 1);
    assert.equal((await callsOf(page, 'detect_clash_verge')).length, 2);
    await context.close();
  });

  test('in a plain browser the cards show the built-in versions and the chooser does nothing', async () => {
    const { page, context, errors } = await openPage(h, { storage: RETURNING });
    await gotoLibrary(page);
    assert.equal(await version(page, 'CC Switch'), '可安装 v3.20.2');
    assert.equal(await version(page, 'Clash Verge'), '可安装 v2.5.2');
    await card(page, 'CC Switch').getByRole('button', { name: '下载安装' }).click();
    await page.waitForTimeout(200);
    assert.equal(await notice(page).count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('screenshot at 1360 x 900', async () => {
    const { page, context, errors } = await open({
      detect_clash_verge: { value: clash(true, '2.5.2') },
      get_software_releases: { value: { ok: true, releases: [release('clash-verge', '2.6.0')] } },
    });
    await gotoLibrary(page);
    await page.getByText('可更新至 v2.6.0').waitFor();
    await page.screenshot({ path: join(resultsDir, 'library-1360x900.png') });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
