// The provider manager's data: the two targets with their defaults and presets, and the pure
// rules over provider records (ids, equality, search, dirty state, model options, storage).

import { DEEPSEEK_API_HOST, RELAY_ORIGIN } from '../../shared/hosts';
import { mirrorJson, readJson } from '../../shared/storage';
import { stripKeys } from '../shell/model_store';

export type Provider = Record<string, unknown>;
export type ScopeKey = 'cli' | 'desktop';

export interface Preset {
  name: string;
  baseUrl: string;
  model: string;
  protocol: string;
  authScheme: string;
}

export interface ScopeInfo {
  key: ScopeKey;
  target: 'Claude Code' | 'Claude Desktop';
  listKey: string;
  activeKey: string;
  snapshotList: 'providers' | 'desktopProviders';
  snapshotActive: 'active' | 'desktopActive';
  defaults: Provider;
  presets: Preset[];
  fileLabel: string;
}

/** The maker's ZudoZov gateway (a build setting). */
export const ZUDOZOV_BASE_URL = (import.meta.env.VITE_CORVANE_ZUDOZOV_BASE_URL ?? '').trim() || 'https://api.zudozov.com/anthropic';

export const DEEPSEEK_BASE_URL = `https://${DEEPSEEK_API_HOST}/anthropic`;

const COMMON_DEFAULTS = {
  apiKey: '',
  authToken: '',
  authScheme: 'bearer',
  artifactPreviewIframeOrigin: '',
};
const COMMON_TAIL = {
  availableModels: [] as string[],
  enable1mContext: false,
  disableExperimentalBetas: true,
  disableNonessentialTraffic: true,
  hasCompletedOnboarding: true,
  theme: 'dark',
};

export const CLI_DEFAULTS: Provider = {
  name: 'DeepSeek',
  baseUrl: DEEPSEEK_BASE_URL,
  ...COMMON_DEFAULTS,
  protocol: 'auto',
  model: 'deepseek-v4-pro',
  defaultHaiku: 'deepseek-v4-flash',
  defaultFable: 'deepseek-v4-pro',
  defaultOpus: 'deepseek-v4-pro',
  defaultSonnet: 'deepseek-v4-pro',
  ...COMMON_TAIL,
};

export const DESKTOP_DEFAULTS: Provider = {
  name: '第三方网关',
  baseUrl: '',
  ...COMMON_DEFAULTS,
  protocol: 'anthropic',
  model: '',
  defaultHaiku: '',
  defaultFable: '',
  defaultOpus: '',
  defaultSonnet: '',
  ...COMMON_TAIL,
};

const preset = (name: string, baseUrl: string, model: string, protocol: string, authScheme = 'bearer'): Preset => ({
  name,
  baseUrl,
  model,
  protocol,
  authScheme,
});

export const CLI_PRESETS: Preset[] = [
  preset('Anthropic', 'https://api.anthropic.com', 'claude-sonnet-4-5', 'anthropic'),
  preset('OpenAI', 'https://api.openai.com/v1', 'gpt-5', 'openai-chat'),
  preset('OpenRouter', 'https://openrouter.ai/api/v1', 'anthropic/claude-sonnet-4.5', 'openai-chat'),
  preset('DeepSeek', DEEPSEEK_BASE_URL, 'deepseek-v4-pro', 'anthropic'),
  preset('Moonshot / Kimi', 'https://api.moonshot.cn/v1', 'kimi-k2.5', 'openai-chat'),
  preset('SiliconFlow', 'https://api.siliconflow.cn/v1', 'deepseek-ai/DeepSeek-V4', 'openai-chat'),
  preset('智谱 GLM', 'https://open.bigmodel.cn/api/anthropic', 'glm-5', 'anthropic'),
  preset('通义千问', 'https://dashscope.aliyuncs.com/apps/anthropic', 'qwen3-coder-plus', 'anthropic'),
  preset('火山方舟', 'https://ark.cn-beijing.volces.com/api/coding', 'doubao-seed-code', 'openai-chat'),
  preset('ModelScope', 'https://api-inference.modelscope.cn/anthropic', 'Qwen/Qwen3-Coder-Next', 'anthropic'),
  preset('自定义', '', '', 'auto'),
];

export const DESKTOP_PRESETS: Preset[] = [
  preset('Pellow API', RELAY_ORIGIN, '', 'anthropic'),
  preset('ZudoZov', ZUDOZOV_BASE_URL, '', 'anthropic'),
  preset('DeepSeek 官方', DEEPSEEK_BASE_URL, '', 'anthropic', 'x-api-key'),
  preset('Anthropic', 'https://api.anthropic.com', '', 'anthropic', 'x-api-key'),
  preset('自定义网关', '', '', 'anthropic'),
];

export const SCOPES: Record<ScopeKey, ScopeInfo> = {
  cli: {
    key: 'cli',
    target: 'Claude Code',
    listKey: 'claude-providers',
    activeKey: 'claude-active',
    snapshotList: 'providers',
    snapshotActive: 'active',
    defaults: CLI_DEFAULTS,
    presets: CLI_PRESETS,
    fileLabel: '~/.claude/settings.json',
  },
  desktop: {
    key: 'desktop',
    target: 'Claude Desktop',
    listKey: 'claude-desktop-providers',
    activeKey: 'claude-desktop-active',
    snapshotList: 'desktopProviders',
    snapshotActive: 'desktopActive',
    defaults: DESKTOP_DEFAULTS,
    presets: DESKTOP_PRESETS,
    fileLabel: '%LOCALAPPDATA%\\Claude-3p\\configLibrary\\00000000-0000-4000-8000-000000286410.json',
  },
};

/** The older build's Claude Desktop route switch, removed whenever a Claude Desktop record is applied. */
export const LEGACY_ROUTE_KEY = 'claude-desktop-route-enabled';

export const isObject = (v: unknown): v is Provider => !!v && typeof v === 'object' && !Array.isArray(v);

function newId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `provider-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
}

/** The record with its id, or with a new one when it has none. */
export function ensureProviderId(record: Provider): Provider {
  if (typeof record.id === 'string' ? record.id !== '' : record.id !== undefined && record.id !== null) return record;
  return { ...record, id: newId() };
}

/** The scope's default record laid over by the given records, in order. */
export const overDefaults = (defaults: Provider, ...layers: (Provider | null | undefined)[]): Provider =>
  Object.assign({}, defaults, ...layers.filter(isObject));

const json = (v: unknown) => JSON.stringify(v) ?? 'undefined';

/** Same settings (name, model list, id and pin aside), missing fields read as the default. */
export function sameConfiguration(a: unknown, b: unknown, defaults: Provider): boolean {
  if (!isObject(a) || !isObject(b)) return false;
  return Object.keys(defaults)
    .filter((f) => f !== 'name' && f !== 'availableModels')
    .every((f) => json(a[f] === undefined ? defaults[f] : a[f]) === json(b[f] === undefined ? defaults[f] : b[f]));
}

const hasId = (r: unknown): r is Provider => isObject(r) && r.id !== undefined && r.id !== null && r.id !== '';

/** The card's record is the one in use and nothing but its name differs. */
export function isEnabled(record: Provider, active: Provider | null, defaults: Provider): boolean {
  return hasId(active) && record.id === active.id && sameConfiguration(record, active, defaults);
}

/** Cards matching the search text (name, model, address), pinned ones first. */
export function visibleProviders(list: Provider[], search: string): Provider[] {
  const needle = search.trim().toLowerCase();
  const text = (v: unknown) => (v === undefined || v === null ? '' : String(v));
  const found = list.filter((p) => [text(p.name), text(p.model), text(p.baseUrl)].join(' ').toLowerCase().includes(needle));
  return [...found.filter((p) => p.pinned === true), ...found.filter((p) => p.pinned !== true)];
}

/** The working record is new, or differs from its listed record in some field. */
export function isDirty(working: Provider, list: Provider[], defaults: Provider): boolean {
  const listed = list.find((p) => p.id === working.id);
  if (!listed) return true;
  const base = overDefaults(defaults, listed);
  return Object.keys(working).some((f) => json(working[f]) !== json(base[f]));
}

/** The choices of every model field: the queried models, then the record's own model fields. */
export function modelOptions(working: Provider, available: unknown[]): string[] {
  const all = [...available, working.model, working.defaultHaiku, working.defaultFable, working.defaultSonnet, working.defaultOpus];
  return [...new Set(all.filter((v): v is string => typeof v === 'string' && v !== ''))];
}

export const countText = (n: number): string => String(n).padStart(2, '0');

/** Host (with port) and path of a base URL, for the card. */
export function addressText(baseUrl: unknown): string {
  try {
    const url = new URL(String(baseUrl ?? ''));
    return `${url.host}${url.pathname.replace(/\/$/, '')}`;
  } catch {
    return '尚未填写连接地址';
  }
}

export const errorStyled = (message: string): boolean => /失败|无法|尚未/.test(message);

export function upsertProvider(record: Provider, list: Provider[]): Provider[] {
  const i = list.findIndex((p) => p.id === record.id);
  if (i < 0) return [...list, record];
  const next = [...list];
  next[i] = record;
  return next;
}

export const availableOf = (record: unknown): string[] =>
  isObject(record) && Array.isArray(record.availableModels) ? (record.availableModels as string[]) : [];

/** The page's local-storage mirrors; inside the program they never hold keys. */
export interface Mirror {
  storage: Storage;
  strip: boolean;
}

export function writeProviders(m: Mirror, key: string, list: Provider[]): void {
  mirrorJson(key, m.strip ? list.map(stripKeys) : list, m.storage);
}

export function writeActive(m: Mirror, key: string, active: Provider | null): void {
  if (active) mirrorJson(key, m.strip ? stripKeys(active) : active, m.storage);
  else m.storage.removeItem(key);
}

/** The stored list, each record with an id; written back so the ids stay. */
export function readStoredProviders(m: Mirror, key: string): Provider[] {
  const stored = readJson<unknown>(key, m.storage);
  const list = Array.isArray(stored) ? stored.filter(isObject).map(ensureProviderId) : [];
  writeProviders(m, key, list);
  return list;
}

export function readStoredJson(m: Mirror, key: string): Provider | null {
  const v = readJson<unknown>(key, m.storage);
  return isObject(v) ? v : null;
}

/** The record the editor starts with, before the file was read. */
export function initialWorking(scope: ScopeInfo, list: Provider[], stored: Provider | null): Provider {
  const byId = hasId(stored) ? list.find((p) => p.id === stored.id) : undefined;
  const byFields =
    stored && !byId
      ? list.find((p) => p.name === stored.name && p.baseUrl === stored.baseUrl && p.model === stored.model)
      : undefined;
  return ensureProviderId(overDefaults(scope.defaults, byId ?? byFields ?? stored));
}

/** A record from a preset: its name, address and model in every tier. */
export function fromPreset(scope: ScopeInfo, p: Preset): Provider {
  return ensureProviderId(
    overDefaults(scope.defaults, {
      id: undefined,
      name: p.name,
      baseUrl: p.baseUrl,
      model: p.model,
      defaultHaiku: p.model,
      defaultFable: p.model,
      defaultOpus: p.model,
      defaultSonnet: p.model,
      protocol: p.protocol || 'auto',
      authScheme: p.authScheme || 'bearer',
    }),
  );
}

/** A record from a pasted relay connection: name, address and key; the models are left to the user. */
export function fromRelay(scope: ScopeInfo, c: { name: string; url: string; key: string }): Provider {
  return ensureProviderId(
    overDefaults(scope.defaults, {
      name: c.name,
      baseUrl: c.url,
      apiKey: c.key,
      authToken: c.key,
      protocol: 'auto',
      model: '',
      defaultHaiku: '',
      defaultFable: '',
      defaultOpus: '',
      defaultSonnet: '',
    }),
  );
}
