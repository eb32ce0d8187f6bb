// The home screen and the balance-alert view in Chromium against a fake back end (time zone
// Asia/Shanghai): the provider's balance, the low-balance warning, and the relay account.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, resultsDir, shellAnswers, startHarness } from './harness.mjs';
import { answerConfirms, assertNoKeysStored, fakeBackend, openScreen, until } from './models_support.mjs';

const RELAY_HOST = process.env.VITE_CORVANE_RELAY_HOST || 'pellow.com';

let h;
before(async () => {
  const base = await startHarness();
  const context = await base.browser.newContext({ viewport: { width: 1360, height: 900 }, deviceScaleFactor: 1, timezoneId: 'Asia/Shanghai' });
  h = { ...base, context };
});
after(async () => {
  await h?.close();
});

const settingsFor = (baseUrl, key = 'sk-home', model = 'deepseek-v4-pro') => ({
  env: { ANTHROPIC_BASE_URL: baseUrl, ANTHROPIC_AUTH_TOKEN: key, ANTHROPIC_MODEL: model },
});
const value = (page) => page.getByTestId('balance-value');
const line = (page) => page.getByTestId('balance-line');

async function finish(opened) {
  await assertNoKeysStored(opened.page);
  assert.deepEqual(opened.blocked, []);
  assert.deepEqual(opened.errors, []);
  await opened.context.close();
}

describe('provider balance', () => {
  test('no key: no request, "—" and the line for providers without a balance', async () => {
    const b = fakeBackend({ read_claude_config: settingsFor('https://api.example.test', '') });
    const opened = await openScreen(h, b, { screen: 'dashboard' });
    const { page } = opened;
    await page.getByTestId('current-model').getByText('deepseek-v4-pro').waitFor();
    await line(page).getByText('当前供应商暂未提供可查询余额').waitFor();
    assert.equal(await value(page).innerText(), '—');
    assert.equal(b.callsOf('fetch_provider_balance').length, 0);
    await page.getByText('配置已就绪').waitFor();
    await finish(opened);
  });

  const cases = [
    ['CNY 0.5 is low', { ok: true, balance: 0.5, currency: 'cny' }, '¥0.50', '余额偏低，请及时补充', true],
    ['CNY 12.34 is enough', { ok: true, balance: '12.34', currency: 'CNY' }, '¥12.34', '额度充足，可以正常使用', false],
    ['unlimited', { ok: true, unlimited: true, currency: 'USD' }, '无限额度', '当前 API Key 不限额度，不代表账户钱包余额', false],
    ['EUR', { ok: true, balance: 3, currency: 'eur' }, 'EUR 3.00', '额度充足，可以正常使用', false],
    ['not readable', { ok: false, display: '暂不可查询', message: '该供应商不支持余额查询' }, '暂不可查询', '该供应商不支持余额查询', false],
  ];
  for (const [name, answer, shown, text, low] of cases) {
    test(`a balance answer: ${name}`, async () => {
      const b = fakeBackend({ read_claude_config: settingsFor('https://api.deepseek.com/anthropic'), fetch_provider_balance: answer });
      const opened = await openScreen(h, b, { screen: 'dashboard' });
      const { page } = opened;
      await line(page).getByText(text).waitFor();
      assert.equal(await value(page).innerText(), shown);
      assert.equal(b.callsOf('fetch_provider_balance')[0].args.provider.authToken, 'sk-home');
      assert.equal(await page.getByText('余额不足 ¥1.00').count(), low ? 1 : 0);
      if (low) {
        await page.getByText('余额不足可能导致 AI 无法回复，请及时充值。').waitFor();
        await page.screenshot({ path: join(resultsDir, 'dashboard-low.png') });
      }
      await finish(opened);
    });
  }

  test('the fallback provider from local storage takes its key from the file', async () => {
    const rec = { id: 'd', name: 'Desk', baseUrl: 'https://gw.test', model: 'glm-5' };
    const b = fakeBackend(
      { read_claude_config: {}, fetch_provider_balance: { ok: true, balance: 2, currency: 'CNY', rechargeUrl: 'https://gw.test/pay' } },
      { version: 2, desktopProviders: [{ ...rec, apiKey: 'sk-desk', authToken: 'sk-desk' }], desktopActive: rec },
    );
    const opened = await openScreen(h, b, { screen: 'dashboard', storage: { 'claude-desktop-route-enabled': 'true' } });
    const { page } = opened;
    await value(page).getByText('¥2.00').waitFor();
    assert.equal(b.callsOf('fetch_provider_balance')[0].args.provider.apiKey, 'sk-desk');
    await page.getByTestId('current-provider').getByText('Desk').waitFor();
    await page.getByRole('button', { name: /前往充值/ }).click();
    await until('the recharge page', () => b.callsOf('open_external_url').length === 1);
    assert.equal(b.callsOf('open_external_url')[0].args.url, 'https://gw.test/pay');
    await finish(opened);
  });
});

describe('relay account', () => {
  const relayBase = `https://www.${RELAY_HOST}/v1`;

  test('authorise, the event, refresh on open-balance-home, and disconnect (declined, rejected, accepted)', async () => {
    const result = { ok: true, authorized: true, balance: 12.5, name: '测试账户', checkedAt: '2026-01-02T03:04:05Z' };
    let disconnects = 0;
    const b = fakeBackend({
      read_claude_config: settingsFor(relayBase, 'sk-relay', 'claude-sonnet-4-6'),
      // The grant is stored once the browser authorisation has come back.
      read_pellow_balance_auth: (_a, n) => ({ value: n === 0 ? { authorized: false } : { ...result, rechargeUrl: `https://${RELAY_HOST}/wallet` } }),
      fetch_provider_balance: { ok: false, message: '请先授权' },
      authorize_pellow_balance: { browser: true, ok: true, waiting: true },
      refresh_pellow_balance: { ok: true },
      disconnect_pellow_balance: () => (disconnects++ === 0 ? { error: '无法删除授权文件：Permission denied (os error 13)' } : { value: { ok: true, authorized: false } }),
    });
    const opened = await openScreen(h, b, { screen: 'dashboard' });
    const { page } = opened;
    const panel = page.getByRole('region', { name: `${RELAY_HOST} 账户授权` });
    await panel.getByText('授权 Corvane 读取账户余额').waitFor();
    await panel.getByText(RELAY_HOST.toUpperCase()).waitFor();
    await line(page).getByText('请先授权').waitFor();

    await panel.getByRole('button', { name: '授权读取记录' }).click();
    await page.getByText(`请在浏览器中登录 ${RELAY_HOST} 并确认授权`).waitFor();
    await panel.getByRole('button', { name: '等待登录…' }).waitFor();
    assert.equal(b.callsOf('authorize_pellow_balance').length, 1);

    await page.evaluate((r) => window.__corvaneEvent('pellow-balance-result', r), result);
    await panel.getByText('账户已授权').waitFor();
    await panel.getByText('测试账户').waitFor();
    await panel.getByText('更新于 11:04 · 可读取账户余额').waitFor();
    await page.getByText(`${RELAY_HOST} 余额`, { exact: true }).waitFor();
    assert.equal(await value(page).innerText(), '¥12.50');
    assert.equal(await line(page).innerText(), `余额由 ${RELAY_HOST} 账户实时提供`);
    await page.getByText('余额授权已就绪').waitFor();
    await page.getByText(`${RELAY_HOST} 余额读取已启用`).waitFor();
    await page.screenshot({ path: join(resultsDir, 'dashboard-relay.png') });

    // The tray's "查看首页余额": the shell shows the home screen and asks for a fresh balance.
    await page.evaluate(() => window.__corvaneEvent('corvane:open-balance-home', null));
    await until('the relay refresh', () => b.callsOf('refresh_pellow_balance').length === 1);
    // From another screen: the home screen opens afresh with the stored account and refreshes it.
    await page.getByRole('button', { name: '安装与环境管理' }).click();
    await page.evaluate(() => window.__corvaneEvent('corvane:open-balance-home', null));
    await panel.getByText('账户已授权').waitFor();
    await until('the second relay refresh', () => b.callsOf('refresh_pellow_balance').length === 2);
    await page.evaluate((r) => window.__corvaneEvent('pellow-balance-result', r), { ...result, balance: 11 });
    await value(page).getByText('¥11.00').waitFor();

    const questions = answerConfirms(page, [false, true, true]);
    await panel.getByRole('button', { name: '解除' }).click();
    assert.equal(disconnects, 0, 'declined: nothing called');
    await panel.getByRole('button', { name: '解除' }).click();
    const failed = page.getByText('解除授权失败：无法删除授权文件：Permission denied (os error 13)');
    await failed.waitFor();
    // A failure, in the error style; the steps that went well are not.
    assert.equal(await failed.evaluate((e) => e.classList.contains('notice-error') && e.getAttribute('role')), 'alert');
    assert.equal(await panel.getByText('账户已授权').count(), 1, 'a failed disconnect keeps the account');
    assert.equal(await value(page).innerText(), '¥11.00');
    await panel.getByRole('button', { name: '解除' }).click();
    await page.getByText('已解除账户授权').waitFor();
    assert.equal(await page.getByText('已解除账户授权').evaluate((e) => e.classList.contains('notice-error')), false);
    await panel.getByRole('button', { name: '授权读取记录' }).waitFor();
    assert.deepEqual(questions, Array(3).fill(`解除 ${RELAY_HOST} 账户授权？模型配置不会受到影响。`));
    await finish(opened);
  });

  test('a stored account shows at once and is refreshed; a record with authorized false forgets it', async () => {
    const stored = { ok: true, authorized: true, balance: 0.2, username: 'alice', checkedAt: '', rechargeUrl: `https://${RELAY_HOST}/wallet` };
    const b = fakeBackend({
      read_claude_config: settingsFor(`https://${RELAY_HOST}`, 'sk-relay'),
      read_pellow_balance_auth: stored,
      refresh_pellow_balance: { pending: true },
    });
    const opened = await openScreen(h, b, { screen: 'dashboard' });
    const { page } = opened;
    const panel = page.getByRole('region', { name: `${RELAY_HOST} 账户授权` });
    await panel.getByText('alice').waitFor();
    await panel.getByText('刚刚更新 · 可读取账户余额').waitFor();
    await panel.getByRole('button', { name: '读取中' }).waitFor();
    assert.equal(b.callsOf('refresh_pellow_balance').length, 1);
    assert.equal(b.callsOf('fetch_provider_balance').length, 0);
    await page.evaluate(() => window.__corvaneEvent('pellow-balance-result', { ok: false, authorized: false, message: '授权已失效' }));
    await panel.getByRole('button', { name: '授权读取记录' }).waitFor();
    await page.getByText('授权已失效').first().waitFor();
    assert.equal(await value(page).innerText(), '¥0.20', 'the shown balance stays');
    await finish(opened);
  });
});

test('the balance-alert view without a current alert', async () => {
  const opened = await openPage(h, { fake: { answers: shellAnswers({ read_balance_alert: { value: null } }) }, path: '/index.html?balance-alert=1' });
  const { page } = opened;
  const view = page.getByRole('region', { name: '余额不足提醒' });
  await view.getByText('正在读取…').waitFor();
  await view.getByText('—').waitFor();
  await view.getByText('低于 ¥1.00 · 点击查看余额并充值').waitFor();
  await page.getByRole('button', { name: '关闭提醒' }).click();
  await until('the dismiss', () => page.evaluate(() => window.__calls.some((c) => c.cmd === 'dismiss_balance_alert')));
  assert.deepEqual(opened.errors, []);
  await opened.context.close();
});
