// The provider manager's state and actions for one target. The records, keys included, live
// in memory and in the model configuration file (through the shell's save queue); the
// local-storage mirrors get them without keys inside the program.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { LocalRouteStatus, OperationResult } from '../../shared/answers';
import { failureText } from '../../shared/failure';
import { restoreKeys, type ModelStore } from '../shell/model_store';
import {
  availableOf,
  ensureProviderId,
  fromPreset,
  fromRelay,
  initialWorking,
  isDirty,
  isObject,
  LEGACY_ROUTE_KEY,
  overDefaults,
  readStoredJson,
  readStoredProviders,
  SCOPES,
  sameConfiguration,
  upsertProvider,
  writeActive,
  writeProviders,
  type Mirror,
  type Preset,
  type Provider,
  type ScopeKey,
} from './provider_rules';
import type { RelayConnection } from './relay_connection';
import { desktopPreview, providerFromClaudeSettings, sameEndpoint, textValue } from './route_rules';

export interface ManagerBridge {
  readModelConfig?: () => Promise<unknown>;
  saveModelConfig?: (snapshot: unknown) => Promise<unknown>;
  readClaudeConfig?: () => Promise<unknown>;
  writeClaudeConfig?: (provider: unknown) => Promise<unknown>;
  configureClaudeDesktop?: (provider: unknown) => Promise<unknown>;
  restoreClaudeDesktopOfficial?: () => Promise<unknown>;
  localRouteStatus?: () => Promise<unknown>;
  fetchClaudeModels?: (provider: unknown) => Promise<unknown>;
}

export interface ManagerDeps {
  bridge: ManagerBridge | undefined;
  store: ModelStore;
  storage: Storage;
  confirm: (question: string) => boolean;
}

export type OverlayKind = 'editor' | 'picker' | 'relay' | null;

export const TEXTS = {
  loadFailed: '读取本地配置失败，请稍后重试。',
  routeNotReady: 'Claude Desktop 中转连接尚未就绪，请编辑供应商后点击“保存并使用”检查连接。',
  writeFailed: '无法写入配置',
  switchFailed: '切换配置失败，未删除原记录',
  restoreFailed: '恢复官方模式失败',
  dirtyQuestion: '有尚未保存的修改，确定关闭吗？',
  noConnection: '配置文件中尚未找到模型连接信息。',
} as const;

const answerOf = (v: unknown): OperationResult => (isObject(v) ? (v as OperationResult) : { ok: false });

export function useProviderManager(scopeKey: ScopeKey, deps: ManagerDeps) {
  const scope = SCOPES[scopeKey];
  const { bridge, store, storage, confirm } = deps;
  const desktop = scopeKey === 'desktop';
  const mirror: Mirror = useMemo(() => ({ storage, strip: !!bridge }), [storage, bridge]);

  // Initial state from local storage, before the file is read.
  const [initial] = useState(() => {
    const list = readStoredProviders(mirror, scope.listKey);
    const active = readStoredJson(mirror, scope.activeKey);
    return { list, active, working: initialWorking(scope, list, active) };
  });

  const [list, setListState] = useState<Provider[]>(initial.list);
  const [active, setActiveState] = useState<Provider | null>(initial.active);
  const [working, setWorkingState] = useState<Provider>(initial.working);
  const [available, setAvailable] = useState<string[]>(availableOf(initial.working));
  const [message, setMessage] = useState('');
  const [loading, setLoading] = useState(() => !!bridge && typeof bridge.readModelConfig === 'function');
  const [busy, setBusyState] = useState(false);
  const [querying, setQuerying] = useState(false);
  const [reading, setReading] = useState(false);
  const [overlay, setOverlay] = useState<OverlayKind>(null);
  const [search, setSearch] = useState('');
  const [showKey, setShowKey] = useState(false);
  const [manualModel, setManualModel] = useState(false);
  const [fileLabel, setFileLabel] = useState(scope.fileLabel);

  // What the actions read between their waits.
  const listRef = useRef(list);
  const activeRef = useRef(active);
  const workingRef = useRef(working);
  const busyRef = useRef(false);
  const live = useRef(true);
  const returnFocus = useRef<HTMLElement | null>(null);

  const setList = useCallback(
    (next: Provider[]) => {
      listRef.current = next;
      setListState(next);
      writeProviders(mirror, scope.listKey, next);
    },
    [mirror, scope.listKey],
  );
  const setActive = useCallback(
    (next: Provider | null) => {
      activeRef.current = next;
      setActiveState(next);
      writeActive(mirror, scope.activeKey, next);
    },
    [mirror, scope.activeKey],
  );
  const setWorking = useCallback((next: Provider) => {
    workingRef.current = next;
    setWorkingState(next);
  }, []);
  const setBusy = (on: boolean) => {
    busyRef.current = on;
    setBusyState(on);
  };

  useEffect(() => {
    setShowKey(false);
  }, [working.id]);

  const save = (nextList: Provider[], nextActive: Provider | null) =>
    store.saveScope(scope.snapshotList, scope.snapshotActive, nextList, nextActive);

  /** The listed record with the same address, laid under the settings' record (its name kept). */
  const mergeSettings = (record: Provider, from: Provider[]) => {
    const listed = from.find((p) => sameEndpoint(p, record));
    const merged = ensureProviderId(
      overDefaults(scope.defaults, listed, record, listed && textValue(listed.name) ? { name: listed.name } : null),
    );
    return { listed, merged };
  };

  // Loading, once per mount.
  useEffect(() => {
    live.current = true;
    if (!bridge || typeof bridge.readModelConfig !== 'function') {
      return () => {
        live.current = false;
      };
    }
    (async () => {
      try {
        await store.idle().catch(() => undefined);
        const read = await bridge.readModelConfig!();
        const snapshot = isObject(read) ? read : {};
        const listMember = snapshot[scope.snapshotList];
        let nextList = Array.isArray(listMember)
          ? listMember.filter(isObject).map(ensureProviderId)
          : readStoredProviders(mirror, scope.listKey);
        let nextActive: Provider | null =
          scope.snapshotActive in snapshot
            ? isObject(snapshot[scope.snapshotActive])
              ? (snapshot[scope.snapshotActive] as Provider)
              : null
            : readStoredJson(mirror, scope.activeKey);
        nextActive = nextActive ? (restoreKeys(nextActive, nextList) as Provider) : null;

        let label = '';
        if (!desktop) {
          const cc = snapshot.ccSwitchProviders;
          if (nextList.length === 0 && Array.isArray(cc)) {
            nextList = cc.filter(isObject).map(ensureProviderId);
            const ccActive = snapshot.ccSwitchActive;
            nextActive = isObject(ccActive) ? (nextList.find((p) => p.id === ccActive.id) ?? ccActive) : (nextList[0] ?? null);
          }
          if (typeof bridge.readClaudeConfig === 'function') {
            const fromSettings = providerFromClaudeSettings(await bridge.readClaudeConfig());
            if (fromSettings) {
              const { listed, merged } = mergeSettings(fromSettings, nextList);
              const keepPlace =
                !!listed && !!nextActive && listed.id === nextActive.id && !sameConfiguration(listed, nextActive, scope.defaults);
              if (!keepPlace) nextList = [merged, ...nextList.filter((p) => p.id !== merged.id)];
              nextActive = merged;
              label = textValue(fromSettings.configFile);
            }
          }
        }
        if (!live.current) return;
        setList(nextList);
        setActive(nextActive);
        const nextWorking = ensureProviderId(overDefaults(scope.defaults, nextActive ?? nextList[0]));
        setWorking(nextWorking);
        setAvailable(availableOf(nextActive));
        if (label) setFileLabel(label);
        await save(nextList, nextActive);

        if (desktop && nextActive && desktopPreview(nextActive).useRoute && typeof bridge.localRouteStatus === 'function') {
          const status = (await bridge.localRouteStatus()) as Partial<LocalRouteStatus> | null;
          if (live.current && status?.configured === true && status.running !== true) setMessage(TEXTS.routeNotReady);
        }
      } catch {
        if (live.current) setMessage(TEXTS.loadFailed);
      } finally {
        if (live.current) setLoading(false);
      }
    })();
    return () => {
      live.current = false;
    };
    // Once per mount: the models screen mounts a fresh manager for each target.
  }, []);

  /** Writes a record into the target's configuration; throws the back end's refusal. */
  const applyToTarget = async (record: Provider, fallback: string): Promise<OperationResult | null> => {
    if (!bridge) return null;
    const method = desktop ? bridge.configureClaudeDesktop : bridge.writeClaudeConfig;
    if (typeof method !== 'function') return null;
    const answer = answerOf(await method(record));
    if (answer.ok !== true) throw new Error(failureText(answer, fallback));
    return answer;
  };

  const applyProvider = async (record: Provider, from: Provider[] = listRef.current) => {
    if (busyRef.current) return;
    setBusy(true);
    try {
      const rec = ensureProviderId(record);
      const nextList = upsertProvider(rec, from);
      const answer = await applyToTarget(rec, TEXTS.writeFailed);
      setList(nextList);
      setActive(rec);
      const nextWorking = overDefaults(scope.defaults, rec);
      setWorking(nextWorking);
      setAvailable(availableOf(rec));
      if (desktop) storage.removeItem(LEGACY_ROUTE_KEY);
      await save(nextList, rec);

      const name = textValue(rec.name);
      if (desktop && answer) {
        if (textValue(answer.file)) setFileLabel(textValue(answer.file));
        setMessage(textValue(answer.message) || `${name} 已写入 Claude Desktop，请完全退出后重新打开 Claude Desktop。`);
      } else if (answer) {
        setMessage(`${name} 已写入 ${textValue(answer.file) || fileLabel}，Claude Code 当前使用 ${textValue(rec.model)}`);
      } else if (desktop) {
        setMessage(`${name} 已保存；请在桌面安装版中应用到 Claude Desktop。`);
      } else {
        setMessage(`${name} 已设为当前模型`);
      }
    } catch (err) {
      setMessage(`应用失败：${failureText(err)}`);
    } finally {
      setBusy(false);
    }
  };

  const saveWorkingRecord = async (apply: boolean) => {
    const rec = ensureProviderId(workingRef.current);
    setWorking(rec);
    const nextList = upsertProvider(rec, listRef.current);
    if (apply) return applyProvider(rec, nextList);
    if (busyRef.current) return;
    const wasListed = listRef.current.some((p) => p.id === rec.id);
    setBusy(true);
    try {
      await save(nextList, activeRef.current);
      setList(nextList);
      setMessage(wasListed ? '配置已保存' : '已添加供应商');
    } catch (err) {
      setMessage(`保存失败：${failureText(err)}`);
    } finally {
      setBusy(false);
    }
  };

  const togglePinned = async (record: Provider) => {
    if (busyRef.current) return;
    const nextList = listRef.current.map((p) => (p.id === record.id ? { ...p, pinned: !(p.pinned === true) } : p));
    setBusy(true);
    try {
      await save(nextList, activeRef.current);
      setList(nextList);
    } catch (err) {
      setMessage(`置顶设置保存失败：${failureText(err)}`);
    } finally {
      setBusy(false);
    }
  };

  const deleteProvider = async (record: Provider) => {
    if (busyRef.current) return;
    const name = textValue(record.name);
    const inUse = !!activeRef.current && activeRef.current.id === record.id;
    if (!confirm(`确定删除“${name}”吗？${inUse ? '删除后会切换到下一份配置。' : ''}`)) return;
    setBusy(true);
    try {
      const remaining = listRef.current.filter((p) => p.id !== record.id);
      let nextActive = activeRef.current;
      if (inUse) {
        nextActive = remaining[0] ?? null;
        if (nextActive) await applyToTarget(nextActive, TEXTS.switchFailed);
        else if (desktop && bridge && typeof bridge.restoreClaudeDesktopOfficial === 'function') {
          const answer = answerOf(await bridge.restoreClaudeDesktopOfficial());
          if (answer.ok !== true) throw new Error(failureText(answer, TEXTS.restoreFailed));
        }
        setActive(nextActive);
      }
      setList(remaining);
      await save(remaining, nextActive);
      setMessage(`已删除 ${name}`);
    } catch (err) {
      setMessage(`删除失败：${failureText(err)}`);
    } finally {
      setBusy(false);
    }
  };

  const queryModels = async () => {
    setQuerying(true);
    setMessage('正在查询模型…');
    try {
      const answer = answerOf(
        bridge && typeof bridge.fetchClaudeModels === 'function'
          ? await bridge.fetchClaudeModels(workingRef.current)
          : { ok: false, models: [], message: '请在桌面端查询' },
      );
      if (!live.current) return;
      const models = Array.isArray(answer.models) ? (answer.models as string[]) : [];
      if (answer.ok === true) {
        setAvailable(models);
        setWorking({ ...workingRef.current, availableModels: models });
        const endpoint = textValue(answer.endpoint);
        setMessage(`找到 ${models.length} 个模型${endpoint ? ` · ${endpoint}` : ''}`);
      } else {
        setMessage(`查询失败：${textValue(answer.message) || '接口未返回模型列表'}`);
      }
    } catch (err) {
      if (live.current) setMessage(`查询失败：${failureText(err, '请检查 URL 和 Key')}`);
    } finally {
      if (live.current) setQuerying(false);
    }
  };

  const rereadClaudeSettings = async () => {
    if (desktop || !bridge || typeof bridge.readClaudeConfig !== 'function') return;
    setReading(true);
    setMessage('正在读取 Claude Code 配置文件…');
    try {
      const fromSettings = providerFromClaudeSettings(await bridge.readClaudeConfig());
      if (!fromSettings) {
        setMessage(TEXTS.noConnection);
        return;
      }
      const { merged } = mergeSettings(fromSettings, listRef.current);
      const nextList = [merged, ...listRef.current.filter((p) => p.id !== merged.id)];
      setList(nextList);
      setActive(merged);
      setWorking(merged);
      setAvailable(availableOf(merged));
      await save(nextList, merged);
      const file = textValue(fromSettings.configFile);
      if (file) setFileLabel(file);
      setMessage(`已从 ${file || '~/.claude/settings.json'} 读取当前配置。`);
    } catch (err) {
      setMessage(`读取失败：${failureText(err)}`);
    } finally {
      setReading(false);
    }
  };

  const rememberFocus = () => {
    returnFocus.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  };

  const openEditor = (record: Provider, text: string) => {
    setWorking(record);
    setAvailable(availableOf(record));
    setMessage(text);
    setManualModel(false);
    setOverlay('editor');
  };

  const choosePreset = (p: Preset) => openEditor(fromPreset(scope, p), `${p.name} 已选择，请填写 API Key`);

  const fillFromRelayConnection = (c: RelayConnection) =>
    openEditor(fromRelay(scope, c), `已导入 ${c.name}，请查询或填写模型名称后保存`);

  const editCard = (record: Provider) => {
    rememberFocus();
    openEditor(overDefaults(scope.defaults, record), '');
  };

  const openPicker = () => {
    rememberFocus();
    setOverlay('picker');
  };

  const closeEditor = () => {
    if (busyRef.current || querying) return;
    if (isDirty(workingRef.current, listRef.current, scope.defaults) && !confirm(TEXTS.dirtyQuestion)) return;
    setOverlay(null);
    restoreFocus();
  };

  const restoreFocus = () => {
    const target = returnFocus.current;
    if (target) setTimeout(() => target.isConnected && target.focus(), 0);
  };

  const setField = (field: string, value: unknown) => setWorking({ ...workingRef.current, [field]: value });
  const setKey = (value: string) => setWorking({ ...workingRef.current, apiKey: value, authToken: value });

  return {
    scope,
    hasBridge: !!bridge,
    canReread: !desktop && !!bridge && typeof bridge.readClaudeConfig === 'function',
    list,
    active,
    working,
    available,
    message,
    setMessage,
    loading,
    busy,
    querying,
    reading,
    overlay,
    setOverlay,
    search,
    setSearch,
    showKey,
    setShowKey,
    manualModel,
    setManualModel,
    fileLabel,
    dirty: isDirty(working, list, scope.defaults),
    applyProvider,
    saveWorkingRecord,
    togglePinned,
    deleteProvider,
    queryModels,
    rereadClaudeSettings,
    choosePreset,
    fillFromRelayConnection,
    editCard,
    openPicker,
    closeEditor,
    restoreFocus,
    setField,
    setKey,
  };
}

export type Manager = ReturnType<typeof useProviderManager>;
