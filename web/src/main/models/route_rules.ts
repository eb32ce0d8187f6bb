// What the page needs to know of the back end's provider rules: the 1M-context suffix, a
// provider read back out of Claude Code's settings, the endpoint test, and for Claude Desktop
// the tier aliases, whether the local route is needed and the preview of the configuration
// entry. Plain functions: malformed input gives empty values, never an error. The files
// themselves are written by the back end, which applies its own copy of these rules.

import { DEEPSEEK_API_HOST } from '../../shared/hosts';

export type Record_ = Record<string, unknown>;

/** The address the local gateway serves Claude Desktop on. */
export const LOCAL_ROUTE_URL = 'http://127.0.0.1:28641/claude-desktop';

/** Shown in place of any credential. */
export const MASKED_KEY = '••••••••';

/** Name of a provider read from Claude Code's settings when its address names no host. */
export const LOCAL_CLAUDE_CODE_NAME = '本机 Claude Code';

const isObject = (v: unknown): v is Record_ => !!v && typeof v === 'object' && !Array.isArray(v);

/** A field's text, trimmed; anything that is not a text reads as empty. */
export const textValue = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

const withoutTrailingSlashes = (text: string): string => text.replace(/\/+$/, '');

const SUFFIX_TAIL = /(?:\s*\[1m\]\s*)+$/i;

export function stripContextSuffix(value: unknown): string {
  return textValue(value).replace(SUFFIX_TAIL, '').trim();
}

export function withContextSuffix(value: unknown, flag: unknown): string {
  const id = stripContextSuffix(value);
  return id && flag === true ? `${id}[1m]` : id;
}

export function hasContextSuffix(value: unknown): boolean {
  return /\[1m\]$/i.test(textValue(value));
}

export function isClaudeModelId(value: unknown): boolean {
  return /^(?:anthropic\/)?claude-/i.test(textValue(value));
}

function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return '';
  }
}

const MAIN_MODEL_KEYS = [
  'ANTHROPIC_MODEL',
  'ANTHROPIC_DEFAULT_SONNET_MODEL',
  'ANTHROPIC_DEFAULT_SONNET_MODEL_NAME',
  'ANTHROPIC_DEFAULT_OPUS_MODEL',
  'ANTHROPIC_DEFAULT_OPUS_MODEL_NAME',
  'ANTHROPIC_DEFAULT_HAIKU_MODEL',
  'ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME',
];

/**
 * The provider Claude Code's settings point at, or null when they hold no connection. Takes
 * the answer of `read_claude_config`: the settings themselves, or an object carrying them
 * under `config` (with the file's path under `file`).
 */
export function providerFromClaudeSettings(answer: unknown): Record_ | null {
  const outer = isObject(answer) ? answer : {};
  const settings = outer.config ? (isObject(outer.config) ? outer.config : {}) : outer;
  const env = isObject(settings.env) ? settings.env : {};

  // The first key whose value is set at all (a value of spaces still stops the search).
  const first = (...keys: string[]): string => {
    for (const key of keys) if (env[key]) return textValue(env[key]);
    return '';
  };
  const baseUrl = first('ANTHROPIC_BASE_URL');
  const credential = first('ANTHROPIC_AUTH_TOKEN', 'ANTHROPIC_API_KEY');
  const main = first(...MAIN_MODEL_KEYS);
  const haiku = first('ANTHROPIC_DEFAULT_HAIKU_MODEL', 'ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME');
  const opus = first('ANTHROPIC_DEFAULT_OPUS_MODEL', 'ANTHROPIC_DEFAULT_OPUS_MODEL_NAME');
  const sonnet = first('ANTHROPIC_DEFAULT_SONNET_MODEL', 'ANTHROPIC_DEFAULT_SONNET_MODEL_NAME');
  const fable = first('ANTHROPIC_DEFAULT_FABLE_MODEL', 'ANTHROPIC_DEFAULT_FABLE_MODEL_NAME') || opus;

  const enable1m = [main, haiku, fable, opus, sonnet].some(hasContextSuffix);
  const model = stripContextSuffix(main);
  if (!baseUrl && !credential && !model) return null;

  const host = hostOf(baseUrl).replace(/^www\./i, '');
  const on = (key: string) => {
    const v = textValue(env[key]);
    return v ? v !== '0' : true;
  };
  const tier = (v: string) => stripContextSuffix(v) || model;

  return {
    name: host || LOCAL_CLAUDE_CODE_NAME,
    baseUrl,
    apiKey: credential,
    authToken: credential,
    protocol: 'auto',
    model,
    defaultHaiku: tier(haiku),
    defaultFable: tier(fable),
    defaultOpus: tier(opus),
    defaultSonnet: tier(sonnet),
    enable1mContext: enable1m,
    disableExperimentalBetas: on('CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS'),
    disableNonessentialTraffic: on('CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC'),
    hasCompletedOnboarding: settings.hasCompletedOnboarding !== false,
    theme: textValue(settings.theme) || 'dark',
    configFile: textValue(outer.file),
  };
}

/** Two records name one endpoint: their base URLs agree up to letter case and trailing slashes. */
export function sameEndpoint(a: unknown, b: unknown): boolean {
  if (!isObject(a) || !isObject(b)) return false;
  const norm = (r: Record_) => withoutTrailingSlashes(textValue(r.baseUrl)).toLowerCase();
  const x = norm(a);
  return x !== '' && x === norm(b);
}

const TIERS = [
  { tier: 'sonnet', field: 'defaultSonnet', alias: 'claude-sonnet-4-6' },
  { tier: 'opus', field: 'defaultOpus', alias: 'claude-opus-4-6' },
  { tier: 'fable', field: 'defaultFable', alias: 'claude-fable-5' },
  { tier: 'haiku', field: 'defaultHaiku', alias: 'claude-haiku-4-5' },
] as const;

export interface InferenceModel {
  name: string;
  labelOverride: string;
  supports1m?: boolean;
  prefer1m?: boolean;
}

export interface DesktopPreview {
  useRoute: boolean;
  preview: {
    inferenceProvider: 'gateway';
    inferenceGatewayBaseUrl: string;
    inferenceGatewayApiKey: string;
    inferenceGatewayAuthScheme: string;
    artifactPreviewIframeOrigin?: string;
    inferenceModels: InferenceModel[];
  };
}

const hasCredential = (r: Record_) => textValue(r.authToken) !== '' || textValue(r.apiKey) !== '';

/** DeepSeek's own endpoint: its host, with no path or "/anthropic"; the address it is used at. */
function deepSeekAddress(address: string): { deepSeek: boolean; address: string } {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return { deepSeek: false, address };
  }
  const path = withoutTrailingSlashes(url.pathname);
  if (url.hostname !== DEEPSEEK_API_HOST.toLowerCase() || (path !== '' && path !== '/anthropic')) {
    return { deepSeek: false, address };
  }
  return { deepSeek: true, address: path === '' ? `${address}/anthropic` : address };
}

/** What Claude Desktop's configuration entry for this record would hold, keys masked. */
export function desktopPreview(record: unknown): DesktopPreview {
  const r = isObject(record) ? record : {};
  const { deepSeek, address } = deepSeekAddress(withoutTrailingSlashes(textValue(r.baseUrl)));
  const tiers = TIERS.map((t) => ({ ...t, upstream: textValue(r[t.field]) || textValue(r.model) })).filter(
    (t) => t.upstream !== '',
  );
  const useRoute = !deepSeek && tiers.some((t) => !isClaudeModelId(t.upstream));

  const seen = new Set<string>();
  const models: InferenceModel[] = [];
  for (const t of tiers) {
    let name = t.upstream;
    if (useRoute) name = t.alias;
    else if (deepSeek && !isClaudeModelId(t.upstream)) {
      name = /pro|reasoner/i.test(t.upstream) ? 'claude-opus-4-6' : t.tier === 'haiku' ? 'claude-haiku-4-5' : 'claude-sonnet-4-6';
    }
    if (seen.has(name)) continue;
    seen.add(name);
    const entry: InferenceModel = { name, labelOverride: t.upstream };
    if (r.enable1mContext === true) {
      entry.supports1m = true;
      entry.prefer1m = true;
    } else if (deepSeek) {
      entry.supports1m = true;
    }
    models.push(entry);
  }

  const origin = textValue(r.artifactPreviewIframeOrigin);
  return {
    useRoute,
    preview: {
      inferenceProvider: 'gateway',
      inferenceGatewayBaseUrl: useRoute ? LOCAL_ROUTE_URL : address,
      inferenceGatewayApiKey: hasCredential(r) ? MASKED_KEY : '',
      inferenceGatewayAuthScheme: useRoute ? 'bearer' : textValue(r.authScheme) || 'bearer',
      ...(origin ? { artifactPreviewIframeOrigin: origin } : {}),
      inferenceModels: models,
    },
  };
}

/** The environment block Claude Code's settings would get for this record, keys masked. */
export function cliEnvPreview(record: unknown): { env: Record<string, string> } {
  const r = isObject(record) ? record : {};
  const flag = r.enable1mContext;
  return {
    env: {
      ANTHROPIC_AUTH_TOKEN: hasCredential(r) ? MASKED_KEY : '',
      ANTHROPIC_BASE_URL: typeof r.baseUrl === 'string' ? r.baseUrl : '',
      ANTHROPIC_DEFAULT_HAIKU_MODEL: withContextSuffix(r.defaultHaiku, flag),
      ANTHROPIC_DEFAULT_SONNET_MODEL: withContextSuffix(r.defaultSonnet, flag),
      ANTHROPIC_DEFAULT_OPUS_MODEL: withContextSuffix(r.defaultOpus, flag),
      ANTHROPIC_DEFAULT_FABLE_MODEL: withContextSuffix(r.defaultFable, flag),
      ANTHROPIC_MODEL: withContextSuffix(r.model, flag),
    },
  };
}
