// The console's own settings in local storage: the admin base and the pinned threads.
import { readJson, writeJson } from '../shared/storage';

export const SETTINGS_KEY = 'corvane-admin';
export const PINNED_KEY = 'corvane-admin-pinned';

export type ConsoleSettings = Record<string, unknown> & { apiBase?: unknown };

export function readSettings(): ConsoleSettings {
  const v = readJson<unknown>(SETTINGS_KEY);
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as ConsoleSettings) : {};
}

/** Stores `apiBase`, keeping every other member as it was. */
export function saveApiBase(apiBase: string): void {
  writeJson(SETTINGS_KEY, { ...readSettings(), apiBase });
}

/** The base the page talks to when none is set: the development service on this machine, else the page's own origin. */
export function defaultApiBase(loc: Pick<Location, 'hostname' | 'origin'> = location): string {
  return loc.hostname === 'localhost' || loc.hostname === '127.0.0.1' ? 'http://127.0.0.1:8787' : `${loc.origin}/corvane-api/admin`;
}

export function effectiveApiBase(settings: ConsoleSettings, loc?: Pick<Location, 'hostname' | 'origin'>): string {
  const b = settings.apiBase;
  return typeof b === 'string' && b.trim() ? b.trim() : defaultApiBase(loc);
}

export function readPinned(): string[] {
  const v = readJson<unknown>(PINNED_KEY);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

export const savePinned = (ids: string[]): void => writeJson(PINNED_KEY, ids);
