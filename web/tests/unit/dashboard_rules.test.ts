import { beforeEach, describe, expect, it } from 'vitest';
import {
  currencySymbol,
  effectiveRechargeUrl,
  fallbackProvider,
  isLow,
  isRelay,
  providerFromSettings,
  updateTimeText,
} from '../../src/main/dashboard/dashboard_rules';
import { RELAY_HOST } from '../../src/shared/hosts';

beforeEach(() => localStorage.clear());

const put = (entries: Record<string, unknown>) => {
  for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
};

describe('balance rules', () => {
  it.each([
    ['CNY 0.999', { currency: 'CNY', balance: 0.999, unlimited: false }, true],
    ['CNY 1.00', { currency: 'CNY', balance: 1, unlimited: false }, false],
    ['USD 0.5', { currency: 'USD', balance: 0.5, unlimited: false }, false],
    ['unlimited CNY 0', { currency: 'CNY', balance: 0, unlimited: true }, false],
    ['no number', { currency: 'CNY', balance: null, unlimited: false }, false],
    ['NaN', { currency: 'CNY', balance: NaN, unlimited: false }, false],
  ])('%s low: %j', (_n, b, want) => {
    expect(isLow(b)).toBe(want);
  });

  it.each([
    ['CNY', '¥'],
    ['USD', '$'],
    ['EUR', 'EUR '],
  ])('symbol of %s', (c, s) => {
    expect(currencySymbol(c)).toBe(s);
  });

  it.each([
    [`https://WWW.${RELAY_HOST.toUpperCase()}/v1`, true],
    [`https://${RELAY_HOST}`, true],
    [`https://api.${RELAY_HOST}`, false],
    ['not a url', false],
  ])('relay provider %s: %j', (baseUrl, want) => {
    expect(isRelay({ baseUrl })).toBe(want);
  });

  it('the recharge page: the answer first, else the wallet on the provider origin', () => {
    expect(effectiveRechargeUrl('https://pay.test', { baseUrl: 'https://x.test' })).toBe('https://pay.test');
    expect(effectiveRechargeUrl('', { baseUrl: 'https://x.test:8443/v1/' })).toBe('https://x.test:8443/wallet');
    expect(effectiveRechargeUrl('', { baseUrl: '' })).toBe('');
    expect(effectiveRechargeUrl('', null)).toBe('');
  });

  it('update time in local time, or "刚刚更新"', () => {
    process.env.TZ = 'Asia/Shanghai';
    expect(updateTimeText('2026-01-02T03:04:05Z')).toBe('更新于 11:04');
    expect(updateTimeText('')).toBe('刚刚更新');
    expect(updateTimeText('yesterday')).toBe('刚刚更新');
    expect(updateTimeText(undefined)).toBe('刚刚更新');
  });
});

describe('the current provider', () => {
  const desktopRecord = { id: 'd1', name: 'Desktop relay', baseUrl: 'https://gw.test' };
  const cliRecord = { id: 'c1', name: 'CLI', baseUrl: 'https://cli.test' };
  const snapshot = {
    providers: [{ ...cliRecord, apiKey: 'sk-cli', authToken: 'sk-cli' }],
    desktopProviders: [{ ...desktopRecord, apiKey: 'sk-desk' }],
  };

  it.each([
    ['the route switch on: Claude Desktop', { 'claude-desktop-route-enabled': 'true', 'claude-desktop-active': desktopRecord, 'claude-active': cliRecord }, 'd1', 'sk-desk'],
    ['the switch set otherwise', { 'claude-desktop-route-enabled': '1', 'claude-desktop-active': desktopRecord, 'claude-active': cliRecord }, 'c1', 'sk-cli'],
    ['a desktop record without address', { 'claude-desktop-route-enabled': 'true', 'claude-desktop-active': { id: 'd1' }, 'claude-active': cliRecord }, 'c1', 'sk-cli'],
    ['the first listed record', { 'claude-active': { id: 'x' }, 'claude-providers': [cliRecord] }, 'c1', 'sk-cli'],
    ['nothing readable', { 'claude-active': '{bad', 'claude-providers': '{bad' }, null, undefined],
  ])('fallback: %s', (_n, stored, id, key) => {
    put(stored);
    const p = fallbackProvider(localStorage, snapshot);
    expect(p?.id ?? null).toBe(id);
    expect(p?.apiKey).toBe(key);
  });

  it('settings overlay the stored record of the same endpoint and keep its name', () => {
    put({ 'claude-providers': [{ id: 'c1', name: 'My DeepSeek', baseUrl: 'https://api.deepseek.com/anthropic/', pinned: true }] });
    const p = providerFromSettings(
      { env: { ANTHROPIC_BASE_URL: 'https://API.deepseek.com/anthropic', ANTHROPIC_AUTH_TOKEN: 'sk-s', ANTHROPIC_MODEL: 'deepseek-v4-pro' } },
      localStorage,
    );
    expect(p).toMatchObject({ id: 'c1', name: 'My DeepSeek', pinned: true, apiKey: 'sk-s', baseUrl: 'https://API.deepseek.com/anthropic' });
    expect(providerFromSettings({ env: {} }, localStorage)).toBeNull();
    expect(providerFromSettings({ env: { ANTHROPIC_MODEL: 'm' } }, localStorage)).toMatchObject({ name: '本机 Claude Code' });
  });
});
