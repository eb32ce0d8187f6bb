// A relay connection as New API relay services export it: a small JSON text (often pasted
// from a chat, fenced or double-encoded) with the channel's address and key. Read in the page
// only; nothing is sent or stored here.

export const RELAY_CONNECTION_TYPE = 'newapi_channel_conn';

export interface RelayConnection {
  type: string;
  key: string;
  url: string;
  name: string;
}

export const RELAY_TEXTS = {
  empty: '请粘贴中转站连接信息',
  noJson: '无法识别 JSON，请复制完整连接信息',
  badJson: 'JSON 格式不正确，请检查是否复制完整',
  notObject: '连接信息不是有效对象',
  unsupported: '不支持的连接类型：',
  noUrl: '连接信息中没有找到 URL',
  noKey: '连接信息中没有找到 API Key',
  badUrl: '中转站 URL 格式不正确',
  badScheme: '中转站 URL 必须使用 HTTP 或 HTTPS',
  unnamed: '自定义中转站',
} as const;

const fail = (message: string): never => {
  throw new Error(message);
};

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

/** The first member of `keys` that is present and not null, as trimmed text. */
function firstMember(obj: Record<string, unknown>, keys: string[]): string {
  for (const key of keys) {
    const v = obj[key];
    if (v !== undefined && v !== null) return String(v).trim();
  }
  return '';
}

/** Reads a pasted connection text; throws an Error whose message is the text to show. */
export function parseRelayConnection(input: unknown): RelayConnection {
  const text = String(input ?? '')
    .replace(/^\s*```(?:json)?\s*/i, '')
    .replace(/\s*```\s*$/, '')
    .trim();
  if (!text) fail(RELAY_TEXTS.empty);

  let parsed = parseJson(text);
  if (!parsed.ok) {
    const start = text.indexOf('{');
    const end = text.lastIndexOf('}');
    if (start < 0 || end <= start) fail(RELAY_TEXTS.noJson);
    parsed = parseJson(text.slice(start, end + 1));
    if (!parsed.ok) fail(RELAY_TEXTS.badJson);
  }
  let value = (parsed as { value: unknown }).value;
  if (typeof value === 'string') {
    const inner = parseJson(value);
    if (!inner.ok) fail(RELAY_TEXTS.notObject);
    value = (inner as { value: unknown }).value;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) fail(RELAY_TEXTS.notObject);
  const obj = value as Record<string, unknown>;

  const declared = obj._type === undefined || obj._type === null ? '' : String(obj._type);
  if (declared && declared !== RELAY_CONNECTION_TYPE) fail(RELAY_TEXTS.unsupported + declared);

  const key = firstMember(obj, ['key', 'apiKey', 'api_key']);
  const url = firstMember(obj, ['url', 'baseUrl', 'base_url']).replace(/\/+$/, '');
  if (!url) fail(RELAY_TEXTS.noUrl);
  if (!key) fail(RELAY_TEXTS.noKey);

  let parsedUrl: URL | null = null;
  try {
    parsedUrl = new URL(url);
  } catch {
    fail(RELAY_TEXTS.badUrl);
  }
  const { protocol, hostname } = parsedUrl as URL;
  if (protocol !== 'http:' && protocol !== 'https:') fail(RELAY_TEXTS.badScheme);

  const name = hostname.replace(/^(?:api|www)\./i, '') || RELAY_TEXTS.unnamed;
  return { type: declared || RELAY_CONNECTION_TYPE, key, url, name };
}
