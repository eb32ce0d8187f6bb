// The page's copy of the model configuration: the start-up sync that mirrors the file's
// provider lists into local storage, and the one save queue through which every screen writes.
//
// Inside the program the mirrors never hold provider keys: `apiKey` and `authToken` are
// stripped before a record is stored, a save puts back a key that a stripped record lacks from
// the file, and keys an older build left in local storage are moved into the file first.

import type { ModelConfigSnapshot, OperationResult } from '../../shared/answers';
import { failureText } from '../../shared/failure';
import { mirrorJson, readJson } from '../../shared/storage';

export type Snapshot = Record<string, unknown>;
export type Profile = Record<string, unknown>;

export interface ModelBridge {
  readModelConfig?: () => Promise<ModelConfigSnapshot>;
  saveModelConfig?: (snapshot: unknown) => Promise<OperationResult>;
}

export interface Scope {
  listKey: string;
  activeKey: string;
  prefix: string;
  /** The page writes this scope to the file (cc-switch is only mirrored). */
  writable: boolean;
}

export const SCOPES: Scope[] = [
  { listKey: 'providers', activeKey: 'active', prefix: 'claude', writable: true },
  { listKey: 'ccSwitchProviders', activeKey: 'ccSwitchActive', prefix: 'cc-switch', writable: false },
  { listKey: 'desktopProviders', activeKey: 'desktopActive', prefix: 'claude-desktop', writable: true },
];

export const SECRET_FIELDS = ['apiKey', 'authToken'] as const;

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

export function stripKeys<T>(profile: T): T {
  if (!isObject(profile)) return profile;
  const copy: Record<string, unknown> = { ...profile };
  for (const f of SECRET_FIELDS) delete copy[f];
  return copy as T;
}

const hasKey = (p: Record<string, unknown>) => SECRET_FIELDS.some((f) => typeof p[f] === 'string' && p[f] !== '');

/** The records of one scope in a snapshot, list first, then the active record. */
function scopeRecords(snapshot: Snapshot, listKey: string, activeKey: string): Profile[] {
  const list = Array.isArray(snapshot[listKey]) ? (snapshot[listKey] as unknown[]) : [];
  const out = list.filter(isObject) as Profile[];
  if (isObject(snapshot[activeKey])) out.push(snapshot[activeKey] as Profile);
  return out;
}

/** Puts back the keys a stripped record lacks, from the file's record with the same id. */
export function restoreKeys(profile: unknown, sources: Profile[]): unknown {
  if (!isObject(profile) || profile.id === undefined) return profile;
  const missing = SECRET_FIELDS.filter((f) => !(f in profile));
  if (missing.length === 0) return profile;
  const source = sources.find((s) => s.id === profile.id && SECRET_FIELDS.some((f) => f in s));
  if (!source) return profile;
  const copy: Profile = { ...profile };
  for (const f of missing) if (f in source) copy[f] = source[f];
  return copy;
}

/**
 * A local-storage profile with its keys, for a screen that needs them (balance, model list,
 * applying a provider): the keys come from the file's snapshot, never from local storage.
 */
export function withStoredKeys(profile: unknown, snapshot: unknown, listKey: string, activeKey: string): unknown {
  if (!isObject(snapshot)) return profile;
  return restoreKeys(profile, scopeRecords(snapshot, listKey, activeKey));
}

/** Writes one scope's list and active record to local storage, without keys when strip is set. */
export function mirrorScope(storage: Storage, strip: boolean, prefix: string, list: unknown[] | undefined, active: unknown): void {
  if (list !== undefined) mirrorJson(`${prefix}-providers`, strip ? list.map(stripKeys) : list, storage);
  if (active !== undefined) {
    if (active) mirrorJson(`${prefix}-active`, strip ? stripKeys(active) : active, storage);
    else storage.removeItem(`${prefix}-active`);
  }
}

function storedRecords(storage: Storage, prefix: string): Profile[] {
  const list = readJson<unknown>(`${prefix}-providers`, storage);
  const active = readJson<unknown>(`${prefix}-active`, storage);
  const out = (Array.isArray(list) ? list : []).filter(isObject) as Profile[];
  if (isObject(active)) out.push(active);
  return out;
}

/**
 * Copies keys that only local storage holds into the snapshot's records of the same id.
 * Returns the prefixes of the scopes it changed.
 */
export function moveStoredKeys(snapshot: Snapshot, storage: Storage): string[] {
  const changed: string[] = [];
  for (const scope of SCOPES) {
    if (!scope.writable || !Array.isArray(snapshot[scope.listKey])) continue;
    const local = storedRecords(storage, scope.prefix).filter(hasKey);
    if (local.length === 0) continue;
    let touched = false;
    const fill = (record: unknown): unknown => {
      if (!isObject(record) || hasKey(record)) return record;
      const donor = local.find((l) => l.id !== undefined && l.id === record.id);
      if (!donor) return record;
      touched = true;
      const copy: Profile = { ...record };
      for (const f of SECRET_FIELDS) if (typeof donor[f] === 'string') copy[f] = donor[f];
      return copy;
    };
    snapshot[scope.listKey] = (snapshot[scope.listKey] as unknown[]).map(fill);
    if (isObject(snapshot[scope.activeKey])) snapshot[scope.activeKey] = fill(snapshot[scope.activeKey]);
    if (touched) changed.push(scope.prefix);
  }
  return changed;
}

/** Removes keys from stored mirror records whose key the snapshot holds for the same id. */
export function stripStoredKeys(snapshot: Snapshot, storage: Storage): void {
  for (const scope of SCOPES) {
    const holders = scopeRecords(snapshot, scope.listKey, scope.activeKey).filter(hasKey);
    const safe = (p: unknown) => isObject(p) && hasKey(p) && holders.some((h) => h.id !== undefined && h.id === p.id);
    const listKey = `${scope.prefix}-providers`;
    const activeKey = `${scope.prefix}-active`;
    const list = readJson<unknown>(listKey, storage);
    if (Array.isArray(list) && list.some(safe)) mirrorJson(listKey, list.map((p) => (safe(p) ? stripKeys(p) : p)), storage);
    const active = readJson<unknown>(activeKey, storage);
    if (safe(active)) mirrorJson(activeKey, stripKeys(active), storage);
  }
}

const saveOk = (result: OperationResult | undefined) => result?.ok !== false;

/**
 * The start-up sync: mirror the file's lists into local storage, move an older build's data
 * into the file. Every failure is ignored; the page then shows what local storage holds.
 */
export async function startupSync(bridge: ModelBridge, storage: Storage = localStorage, strip = true): Promise<void> {
  try {
    if (typeof bridge.readModelConfig !== 'function') return;
    const read = await bridge.readModelConfig();
    if (!isObject(read)) return;
    let snapshot: Snapshot = { ...read };

    // Keys an older build kept in local storage move into the file before the mirrors lose them.
    // `snapshot` stays what the file holds: a failed move changes neither the file nor the mirrors.
    let unsaved: string[] = [];
    if (strip) {
      const withKeys: Snapshot = { ...snapshot, version: 2 };
      const moved = moveStoredKeys(withKeys, storage);
      if (moved.length > 0) {
        let ok = false;
        try {
          ok = typeof bridge.saveModelConfig === 'function' && saveOk(await bridge.saveModelConfig(withKeys));
        } catch {
          ok = false;
        }
        if (ok) snapshot = withKeys;
        else unsaved = moved;
      }
    }

    for (const scope of SCOPES) {
      if (unsaved.includes(scope.prefix)) continue;
      const list = snapshot[scope.listKey];
      const active = scope.activeKey in snapshot ? snapshot[scope.activeKey] : undefined;
      mirrorScope(storage, strip, scope.prefix, Array.isArray(list) ? list : undefined, active);
    }

    let settled: Snapshot = snapshot;
    if (!Array.isArray(snapshot.providers)) {
      const stored = readJson<unknown>('claude-providers', storage);
      if (Array.isArray(stored) && stored.length > 0) {
        const migrated: Snapshot = { ...snapshot, version: 2, providers: stored, active: readJson('claude-active', storage) ?? null };
        try {
          if (typeof bridge.saveModelConfig === 'function' && saveOk(await bridge.saveModelConfig(migrated))) settled = migrated;
        } catch {
          /* ignored: the mirrors keep what they hold */
        }
      }
    }
    if (strip) stripStoredKeys(settled, storage);
  } catch {
    /* ignored */
  }
}

export interface ModelStore {
  saveScope(listKey: string, activeKey: string, list: unknown[], active: unknown): Promise<void>;
  /** The tail of the queue; it never rejects. */
  idle(): Promise<void>;
}

export const SAVE_FAILED = '本地配置文件保存失败';

export function createModelStore(getBridge: () => ModelBridge | undefined): ModelStore {
  let tail: Promise<void> = Promise.resolve();
  return {
    saveScope(listKey, activeKey, list, active) {
      const bridge = getBridge();
      if (!bridge || typeof bridge.saveModelConfig !== 'function') return Promise.resolve();
      const save = bridge.saveModelConfig;
      const run = async () => {
        const read = typeof bridge.readModelConfig === 'function' ? await bridge.readModelConfig() : {};
        const snapshot: Snapshot = isObject(read) ? read : {};
        const sources = scopeRecords(snapshot, listKey, activeKey);
        const next: Snapshot = {
          ...snapshot,
          version: 2,
          [listKey]: list.map((p) => restoreKeys(p, sources)),
          [activeKey]: active ? restoreKeys(active, sources) : null,
        };
        const result = await save(next);
        if (!saveOk(result)) throw new Error(failureText(result, SAVE_FAILED));
      };
      const mine = tail.then(run);
      tail = mine.catch(() => undefined);
      return mine;
    },
    idle: () => tail,
  };
}
