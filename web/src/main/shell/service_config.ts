import { DEV_SERVICE_BASE, SERVICE_API_PATH, SERVICE_BASE } from '../../shared/hosts';
import { mirrorJson, readJson } from '../../shared/storage';

export const CONFIG_KEY = 'corvane-config';

export interface ServiceConfig {
  apiBase: string;
  versionUrl: string;
  [key: string]: unknown;
}

export interface PageContext {
  /** The program's bridge is present. */
  inDesktop: boolean;
  protocol: string;
  hostname: string;
  origin: string;
}

/** Origins from which the program serves its embedded pages. */
export const APP_ASSET_ORIGINS = ['corvane://localhost', 'http://corvane.localhost', 'https://corvane.localhost'];

const startsWithOrigin = (value: string, origin: string) =>
  value.toLowerCase() === origin || value.toLowerCase().startsWith(`${origin}/`);

export function defaultApiBase(ctx: PageContext): string {
  if (ctx.inDesktop || ctx.protocol === 'file:') return SERVICE_BASE;
  if (ctx.hostname === 'localhost' || ctx.hostname === '127.0.0.1') return DEV_SERVICE_BASE;
  return `${ctx.origin}${SERVICE_API_PATH}`;
}

const LOOPBACK_HTTP = /^http:\/\/(?:127\.0\.0\.1|localhost)(?::\d+)?(?:\/|$)/i;

export function isStaleApiBase(apiBase: string, ctx: PageContext): boolean {
  if (APP_ASSET_ORIGINS.some((o) => startsWithOrigin(apiBase, o))) return true;
  if (ctx.protocol === 'corvane:' && startsWithOrigin(apiBase, ctx.origin.toLowerCase())) return true;
  if ((ctx.inDesktop || ctx.protocol === 'file:') && LOOPBACK_HTTP.test(apiBase)) return true;
  return false;
}

/** The effective service configuration; a stale stored base is replaced and written back. */
export function loadServiceConfig(ctx: PageContext, storage: Storage = localStorage): ServiceConfig {
  const raw = readJson<Record<string, unknown>>(CONFIG_KEY, storage);
  const stored = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  const base = typeof stored.apiBase === 'string' ? stored.apiBase : '';
  const stale = base !== '' && isStaleApiBase(base, ctx);
  const effective: ServiceConfig = {
    ...stored,
    apiBase: base === '' || stale ? defaultApiBase(ctx) : base,
    versionUrl: typeof stored.versionUrl === 'string' ? stored.versionUrl : '',
  };
  if (stale) mirrorJson(CONFIG_KEY, effective, storage);
  return effective;
}

export function pageContext(inDesktop: boolean, loc: Location = window.location): PageContext {
  return { inDesktop, protocol: loc.protocol, hostname: loc.hostname, origin: loc.origin };
}
