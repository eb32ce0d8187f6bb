// The home screen's state: the provider Claude Code uses, its balance, and the relay account.

import { useEffect, useRef, useState } from 'react';
import { failureText } from '../../shared/failure';
import { RELAY_HOST, RELAY_RECHARGE_URL } from '../../shared/hosts';
import { mirrorJson, readJson } from '../../shared/storage';
import { textValue } from '../models/route_rules';
import {
  effectiveRechargeUrl,
  fallbackProvider,
  hasProviderKey,
  isLow,
  isRelay,
  providerFromSettings,
  type Provider,
} from './dashboard_rules';

export const REFRESH_BALANCE_EVENT = 'corvane:refresh-balance';
export const PREVIEW_ACCOUNT_KEY = 'corvane-pellow-balance-mock';
const NO_BALANCE = '暂时无法读取余额';

export interface DashboardBridge {
  readClaudeConfig?: () => Promise<unknown>;
  readModelConfig?: () => Promise<unknown>;
  fetchProviderBalance?: (provider: unknown) => Promise<unknown>;
  readPellowBalanceAuth?: () => Promise<unknown>;
  authorizePellowBalance?: () => Promise<unknown>;
  refreshPellowBalance?: () => Promise<unknown>;
  disconnectPellowBalance?: () => Promise<unknown>;
  onPellowBalance?: (cb: (payload: unknown) => void) => () => void;
  openExternal?: (url: string) => Promise<unknown>;
}

export interface DashboardDeps {
  bridge: DashboardBridge | undefined;
  storage: Storage;
  confirm: (question: string) => boolean;
}

type Account = Record<string, unknown>;
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const finite = (v: unknown): number | null => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : null;
};

export function useDashboard({ bridge, storage, confirm }: DashboardDeps) {
  const [provider, setProviderState] = useState<Provider | null>(null);
  const [account, setAccountState] = useState<Account | null>(null);
  const [balance, setBalance] = useState<number | null>(null);
  const [unavailable, setUnavailable] = useState('');
  const [unlimited, setUnlimited] = useState(false);
  const [currency, setCurrency] = useState('USD');
  const [recharge, setRecharge] = useState('');
  const [balanceError, setBalanceError] = useState('');
  const [relayNote, setRelayNote] = useState({ text: '', error: false });
  // The line under the relay panel: a step to take, a done step, or a failure (error style).
  const setRelayMessage = (text: string, error = false) => setRelayNote({ text, error });
  const [reading, setReading] = useState(false);
  const [authorising, setAuthorising] = useState(false);

  const providerRef = useRef<Provider | null>(null);
  const accountRef = useRef<Account | null>(null);
  const live = useRef(true);

  const setAccount = (a: Account | null) => {
    accountRef.current = a;
    setAccountState(a);
  };

  const findProvider = async (): Promise<Provider | null> => {
    let found: Provider | null = null;
    try {
      if (bridge && typeof bridge.readClaudeConfig === 'function') {
        found = providerFromSettings(await bridge.readClaudeConfig(), storage);
      }
    } catch {
      found = null;
    }
    if (!found) {
      let snapshot: unknown = null;
      try {
        if (bridge && typeof bridge.readModelConfig === 'function') snapshot = await bridge.readModelConfig();
      } catch {
        snapshot = null;
      }
      found = fallbackProvider(storage, snapshot);
    }
    providerRef.current = found;
    if (live.current) setProviderState(found);
    return found;
  };

  const providerBalance = async (known?: Provider | null) => {
    const p = known === undefined ? await findProvider() : known;
    setBalanceError('');
    setRecharge('');
    if (!hasProviderKey(p)) {
      setBalance(null);
      setUnavailable('');
      setUnlimited(false);
      setCurrency('USD');
      return;
    }
    if (!bridge || typeof bridge.fetchProviderBalance !== 'function') {
      setBalanceError('请在桌面版中查看余额');
      return;
    }
    setReading(true);
    try {
      const answer = await bridge.fetchProviderBalance(p);
      const a = isObject(answer) ? answer : {};
      if (typeof a.rechargeUrl === 'string') setRecharge(a.rechargeUrl);
      if (typeof a.currency === 'string') setCurrency(a.currency.toUpperCase());
      setUnavailable('');
      if (a.ok === true && a.unlimited === true) {
        setBalance(null);
        setUnlimited(true);
      } else if (a.ok === true) {
        setBalance(finite(a.balance));
        setUnlimited(false);
      } else {
        setBalance(null);
        setUnlimited(false);
        setUnavailable(textValue(a.display));
        setBalanceError(textValue(a.message) || NO_BALANCE);
      }
    } catch (err) {
      setBalance(null);
      setUnlimited(false);
      setBalanceError(failureText(err, NO_BALANCE));
    } finally {
      setReading(false);
    }
  };

  const relayResult = (payload: unknown) => {
    const record = isObject(payload) ? payload : {};
    setReading(false);
    setAuthorising(false);
    if (record.ok !== true) {
      const text = textValue(record.message) || NO_BALANCE;
      setRelayMessage(text, true);
      setBalanceError(text);
      if (record.authorized === false) setAccount(null);
      return;
    }
    setAccount(record);
    setBalance(finite(record.balance));
    setUnlimited(false);
    setUnavailable('');
    setCurrency('CNY');
    setRecharge(textValue(record.rechargeUrl) || RELAY_RECHARGE_URL);
    setBalanceError('');
    setRelayMessage('');
  };
  const relayResultRef = useRef(relayResult);
  relayResultRef.current = relayResult;

  const previewAccount = () => {
    const stored = readJson<unknown>(PREVIEW_ACCOUNT_KEY, storage);
    return isObject(stored) ? stored : null;
  };

  const askRelay = () => {
    setReading(true);
    if (bridge && typeof bridge.refreshPellowBalance === 'function') {
      bridge.refreshPellowBalance().catch((err) => {
        setReading(false);
        setRelayMessage(failureText(err), true);
      });
    }
  };

  const refresh = async () => {
    const p = await findProvider();
    if (isRelay(p) && accountRef.current?.authorized === true) {
      setRelayMessage('');
      if (bridge) askRelay();
      else {
        setReading(true);
        setTimeout(() => relayResultRef.current({ ...previewAccount(), ok: true, checkedAt: new Date().toISOString() }), 450);
      }
      return;
    }
    await providerBalance(p);
  };
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;

  useEffect(() => {
    live.current = true;
    const stop = bridge && typeof bridge.onPellowBalance === 'function' ? bridge.onPellowBalance((p) => relayResultRef.current(p)) : null;
    (async () => {
      const p = await findProvider();
      let stored: unknown = null;
      if (bridge) {
        try {
          stored = typeof bridge.readPellowBalanceAuth === 'function' ? await bridge.readPellowBalanceAuth() : null;
        } catch {
          stored = null;
        }
      } else stored = previewAccount();
      if (!live.current) return;
      const acc = isObject(stored) ? stored : null;
      if (isRelay(p) && acc?.authorized === true) {
        if (acc.ok !== false && finite(acc.balance) !== null) relayResult({ ...acc, ok: true });
        if (bridge && typeof bridge.refreshPellowBalance === 'function') askRelay();
        return;
      }
      await providerBalance(p);
    })();
    const onRefresh = () => refreshRef.current();
    window.addEventListener(REFRESH_BALANCE_EVENT, onRefresh);
    return () => {
      live.current = false;
      stop?.();
      window.removeEventListener(REFRESH_BALANCE_EVENT, onRefresh);
    };
    // Once per mount.
  }, []);

  const authorize = () => {
    setAuthorising(true);
    setRelayMessage(`请在浏览器中登录 ${RELAY_HOST} 并确认授权`);
    if (bridge) {
      if (typeof bridge.authorizePellowBalance !== 'function') return;
      bridge.authorizePellowBalance().catch((err) => {
        setAuthorising(false);
        setRelayMessage(failureText(err), true);
      });
      return;
    }
    setTimeout(() => {
      const record = {
        ok: true,
        authorized: true,
        balance: 8.88,
        currency: 'CNY',
        name: '本地测试账户',
        username: 'local-preview',
        checkedAt: new Date().toISOString(),
        rechargeUrl: RELAY_RECHARGE_URL,
      };
      mirrorJson(PREVIEW_ACCOUNT_KEY, record, storage);
      relayResultRef.current(record);
    }, 650);
  };

  const disconnect = async () => {
    if (!confirm(`解除 ${RELAY_HOST} 账户授权？模型配置不会受到影响。`)) return;
    if (bridge) {
      if (typeof bridge.disconnectPellowBalance === 'function') {
        try {
          await bridge.disconnectPellowBalance();
        } catch (err) {
          // The grant is still stored: the account stays authorised, so the page keeps it.
          setRelayMessage(`解除授权失败：${failureText(err)}`, true);
          return;
        }
      }
    } else storage.removeItem(PREVIEW_ACCOUNT_KEY);
    setAccount(null);
    setRelayMessage('已解除账户授权');
    setBalance(null);
    setRecharge('');
    await providerBalance();
  };

  const rechargeUrl = effectiveRechargeUrl(recharge, provider);
  const openRecharge = () => {
    if (!rechargeUrl) return;
    if (bridge && typeof bridge.openExternal === 'function') bridge.openExternal(rechargeUrl).catch(() => undefined);
    else if (!bridge) window.open(rechargeUrl, '_blank', 'noopener,noreferrer');
  };

  const relay = isRelay(provider);
  return {
    provider,
    account,
    balance,
    unavailable,
    unlimited,
    currency,
    balanceError,
    relayMessage: relayNote.text,
    relayMessageIsError: relayNote.error,
    reading,
    authorising,
    relay,
    relayAuthorised: relay && account?.authorized === true,
    low: isLow({ unlimited, currency, balance }),
    rechargeUrl,
    refresh,
    authorize,
    disconnect,
    openRecharge,
  };
}

export type DashboardState = ReturnType<typeof useDashboard>;
