// The request guard's model, held by the console frame: it loads at start and on a change of
// base, and the navigation shows "ON" while the rule is enabled.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, joinUrl, refused, request } from '../api';

export interface GuardChannel {
  id: number;
  name?: string;
  status?: number;
}

export interface GuardState {
  enabled?: boolean;
  applied?: boolean;
  channelIds?: number[];
  channelId?: number;
  channels?: { id: number; name?: string; applied?: boolean }[];
  channelName?: string;
  stats?: { blocked?: number; forwarded?: number; errors?: number };
  message?: string;
}

export interface GuardRule {
  enabled: boolean;
  channelIds: number[];
}

export const INITIAL_GUARD: GuardState = { enabled: false, applied: true, channelName: '', stats: { blocked: 0, forwarded: 0, errors: 0 } };

/** The edited rule taken from a state: its list, else its single older `channelId`, else none. */
export function normalise(state: GuardState): GuardRule {
  const ids = Array.isArray(state.channelIds)
    ? state.channelIds
    : state.channelId !== undefined && state.channelId !== null
      ? [state.channelId]
      : [];
  return { enabled: !!state.enabled, channelIds: [...ids] };
}

/** An answer that is not a JSON object counts as an empty object. */
const objectOf = (data: unknown): Record<string, any> => (data && typeof data === 'object' && !Array.isArray(data) ? (data as Record<string, any>) : {});

export function useGuard(base: string) {
  const [state, setState] = useState<GuardState>(INITIAL_GUARD);
  const [rule, setRule] = useState<GuardRule>(() => normalise(INITIAL_GUARD));
  const [channels, setChannels] = useState<GuardChannel[]>([]);
  const [search, setSearch] = useState('');
  const [busy, setBusy] = useState(false);
  const [ruleError, setRuleError] = useState('');
  const [listError, setListError] = useState('');
  const [success, setSuccess] = useState('');
  const baseRef = useRef(base);
  baseRef.current = base;

  const readState = useCallback(async (showBusy: boolean) => {
    setRuleError('');
    if (showBusy) setBusy(true);
    try {
      const reply = await request(joinUrl(baseRef.current, '/request-guard'));
      const data = objectOf(reply.data);
      if (!reply.ok) throw refused(data, '读取渠道拦截设置失败');
      setState(data);
      setRule(normalise(data));
    } catch (err) {
      setRuleError(errorText(err, '读取渠道拦截设置失败'));
    } finally {
      if (showBusy) setBusy(false);
    }
  }, []);

  const readChannels = useCallback(async () => {
    try {
      const reply = await request(joinUrl(baseRef.current, '/request-guard/channels'));
      const data = objectOf(reply.data);
      if (!reply.ok) throw refused(data, '渠道列表加载失败');
      setChannels(Array.isArray(data.channels) ? data.channels : []);
      setListError('');
    } catch (err) {
      setListError(errorText(err, '渠道列表加载失败'));
    }
  }, []);

  useEffect(() => {
    void readState(false);
    void readChannels();
  }, [base, readState, readChannels]);

  const save = useCallback(async () => {
    if (rule.enabled && rule.channelIds.length === 0) {
      setRuleError('启用时请至少选择一个渠道');
      return;
    }
    if (
      rule.enabled &&
      !window.confirm(
        `确定禁止所选 ${rule.channelIds.length} 个渠道的非流式请求吗？\n\n非流式请求会在本机返回 400。应用时会重启 New API，正在进行的请求可能中断。`,
      )
    ) {
      return;
    }
    setBusy(true);
    setRuleError('');
    setSuccess('');
    try {
      const reply = await request(joinUrl(baseRef.current, '/request-guard'), { method: 'POST', body: rule });
      const data = objectOf(reply.data);
      if (!reply.ok) throw refused(data, '保存渠道拦截设置失败');
      setState(data);
      setRule(normalise(data));
      const n = Array.isArray(data.channelIds) ? data.channelIds.length : 1;
      setSuccess(data.enabled ? `规则已应用：${n} 个渠道的非流式请求不会发送到上游。` : '规则已关闭，渠道原 Base URL 已恢复。');
      await readChannels();
    } catch (err) {
      setRuleError(errorText(err, '保存渠道拦截设置失败'));
    } finally {
      setBusy(false);
    }
  }, [rule, readChannels]);

  const edit = (next: GuardRule) => {
    setRule(next);
    setRuleError('');
    setSuccess('');
  };

  return {
    state,
    rule,
    channels,
    search,
    setSearch,
    busy,
    ruleError,
    listError,
    success,
    readState,
    readChannels,
    save,
    toggle: (id: number) => edit({ ...rule, channelIds: rule.channelIds.includes(id) ? rule.channelIds.filter((c) => c !== id) : [...rule.channelIds, id] }),
    clear: () => edit({ ...rule, channelIds: [] }),
    setEnabled: (enabled: boolean) => edit({ ...rule, enabled }),
    undo: () => {
      setRule(normalise(state));
      setRuleError('');
      setSuccess('');
    },
  };
}

export type Guard = ReturnType<typeof useGuard>;
