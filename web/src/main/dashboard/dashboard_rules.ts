// The home screen's rules: which provider Claude Code uses, how a balance reads, when it is low.

import { isRelayProvider, RELAY_RECHARGE_URL } from '../../shared/hosts';
import { readJson } from '../../shared/storage';
import { withStoredKeys } from '../shell/model_store';
import { providerFromClaudeSettings, sameEndpoint, textValue } from '../models/route_rules';

export type Provider = Record<string, unknown>;

const isObject = (v: unknown): v is Provider => !!v && typeof v === 'object' && !Array.isArray(v);
const hasBaseUrl = (p: unknown): p is Provider => isObject(p) && textValue(p.baseUrl) !== '';

export const LOW_BALANCE_THRESHOLD = 1;

export function currencySymbol(currency: string): string {
  if (currency === 'CNY') return '¥';
  if (currency === 'USD') return '$';
  return `${currency} `;
}

/** Low: a limited CNY balance below 1 (only CNY balances are ever low). */
export function isLow(b: { unlimited: boolean; currency: string; balance: number | null }): boolean {
  return !b.unlimited && b.currency === 'CNY' && typeof b.balance === 'number' && Number.isFinite(b.balance) && b.balance < LOW_BALANCE_THRESHOLD;
}

/**
 * The provider from local storage, keys taken from the file's snapshot (the mirrors hold none):
 * the Claude Desktop record while an older build's route switch is on, else Claude Code's.
 */
export function fallbackProvider(storage: Storage, snapshot: unknown): Provider | null {
  try {
    const desktopActive = readJson<unknown>('claude-desktop-active', storage);
    if (storage.getItem('claude-desktop-route-enabled') === 'true' && hasBaseUrl(desktopActive)) {
      return withStoredKeys(desktopActive, snapshot, 'desktopProviders', 'desktopActive') as Provider;
    }
    const active = readJson<unknown>('claude-active', storage);
    if (hasBaseUrl(active)) return withStoredKeys(active, snapshot, 'providers', 'active') as Provider;
    const list = readJson<unknown>('claude-providers', storage);
    const first = Array.isArray(list) ? list[0] : undefined;
    return isObject(first) ? (withStoredKeys(first, snapshot, 'providers', 'active') as Provider) : null;
  } catch {
    return null;
  }
}

/** Claude Code's settings as a provider, named as the stored record of the same endpoint. */
export function providerFromSettings(answer: unknown, storage: Storage): Provider | null {
  const fromSettings = providerFromClaudeSettings(answer);
  if (!fromSettings) return null;
  const list = readJson<unknown>('claude-providers', storage);
  const stored = (Array.isArray(list) ? list : []).find((p) => isObject(p) && sameEndpoint(p, fromSettings));
  if (!isObject(stored)) return fromSettings;
  return { ...stored, ...fromSettings, ...(textValue(stored.name) ? { name: stored.name } : {}) };
}

export const hasProviderKey = (p: Provider | null): boolean =>
  !!p && textValue(p.baseUrl) !== '' && (textValue(p.authToken) !== '' || textValue(p.apiKey) !== '');

/** The answer's recharge page, else the relay's wallet on the provider's origin. */
export function effectiveRechargeUrl(fromAnswer: string, provider: Provider | null): string {
  if (fromAnswer) return fromAnswer;
  try {
    return `${new URL(textValue(provider?.baseUrl)).origin}/wallet`;
  } catch {
    return '';
  }
}

/** "更新于 HH:MM" in local time, or "刚刚更新" when the time does not read. */
export function updateTimeText(checkedAt: unknown): string {
  const text = typeof checkedAt === 'string' ? checkedAt : '';
  const when = text ? new Date(text) : null;
  if (!when || Number.isNaN(when.getTime())) return '刚刚更新';
  return `更新于 ${when.toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false })}`;
}

export const isRelay = (p: Provider | null): boolean => isRelayProvider(p);

export { RELAY_RECHARGE_URL };
