// Hosts of the outside services, fixed when the page is built (VITE_CORVANE_*), with the
// production values as defaults. The back end's settings take the same build values.

const clean = (value: string | undefined, fallback: string): string => {
  const v = (value ?? '').trim();
  return v ? v : fallback;
};

/** Host of the maker's web service. */
export const SERVICE_HOST = clean(import.meta.env.VITE_CORVANE_SERVICE_HOST, 'corvane.com');

/** Host of the Pellow relay service. */
export const RELAY_HOST = clean(import.meta.env.VITE_CORVANE_RELAY_HOST, 'pellow.com');

/** DeepSeek's public API host; the back end compares provider addresses with the same value. */
export const DEEPSEEK_API_HOST = clean(import.meta.env.VITE_CORVANE_DEEPSEEK_API_HOST, 'api.deepseek.com');

/** Base path of the maker's service. */
export const SERVICE_API_PATH = '/corvane-api';

/** The maker's service as reached from the program: HTTPS on its host. */
export const SERVICE_BASE = `https://${SERVICE_HOST}${SERVICE_API_PATH}`;

/** The development service that a page served from the loopback address talks to. */
export const DEV_SERVICE_BASE = 'http://127.0.0.1:8787';

/** The operator console's base under a given service base. */
export const adminBase = (base: string): string => `${base.replace(/\/$/, '')}/admin`;

/** The relay's origin, as the provider preset "Pellow API" uses it. */
export const RELAY_ORIGIN = `https://${RELAY_HOST}`;

/** The relay's recharge page, opened in the system browser. */
export const RELAY_RECHARGE_URL = `${RELAY_ORIGIN}/wallet`;

/** The relay's API base: default and placeholder of both MCP forms. */
export const RELAY_API_BASE = `${RELAY_ORIGIN}/v1`;

/** A provider whose base-URL host (lower-cased, without a leading "www.") is the relay host. */
export function isRelayProvider(provider: { baseUrl?: unknown } | null | undefined): boolean {
  const raw = provider && typeof provider.baseUrl === 'string' ? provider.baseUrl.trim() : '';
  if (!raw) return false;
  let host: string;
  try {
    host = new URL(raw).hostname;
  } catch {
    return false;
  }
  host = host.toLowerCase().replace(/^www\./, '');
  return host === RELAY_HOST.toLowerCase();
}

/** The outside model leaderboard behind the first-run guide's ranking dialog. */
export const LEADERBOARD_URL = clean(
  import.meta.env.VITE_CORVANE_LEADERBOARD_URL,
  'https://artificialanalysis.ai/leaderboards/models',
);

/** The maker's shop page of the Codex remote installation, opened in the system browser. */
export const CODEX_SHOP_URL = clean(import.meta.env.VITE_CORVANE_CODEX_SHOP_URL, `https://${SERVICE_HOST}/shop/codex-remote-setup`);

/** The shop's product code that the Codex card names. */
export const CODEX_PRODUCT_CODE = clean(import.meta.env.VITE_CORVANE_CODEX_PRODUCT_CODE, 'CORVANE-CODEX');
