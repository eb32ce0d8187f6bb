// Local storage helpers. A stored JSON value that cannot be read counts as missing.
//
// Two kinds of writes: a record that only local storage holds (the tutorial's own versions, the
// console's settings) is written with `writeJson`, which throws when the storage refuses it, so
// the caller can refuse the save. Every other write is a mirror or a convenience copy (the
// model lists the configuration file keeps, the appearance, the user id, …) and goes through
// `mirrorText`/`mirrorJson`: a refusal never stops the action that wrote it, and a full
// storage is reported to the page once, in the words of `STORAGE_FULL`.

export const STORAGE_FULL = '本机页面存储空间已满，请在使用教程中删除部分图片或恢复公共版本';

export function readJson<T = unknown>(key: string, storage: Storage = localStorage): T | null {
  const raw = storage.getItem(key);
  if (raw === null) return null;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return null;
  }
}

export function writeJson(key: string, value: unknown, storage: Storage = localStorage): void {
  storage.setItem(key, JSON.stringify(value));
}

/** Whether a storage write failed because the storage is full (the names browsers use). */
export function isQuotaError(err: unknown): boolean {
  if (!err || typeof err !== 'object') return false;
  const { name, code } = err as { name?: unknown; code?: unknown };
  return name === 'QuotaExceededError' || name === 'NS_ERROR_DOM_QUOTA_REACHED' || code === 22 || code === 1014;
}

type Listener = () => void;
const listeners = new Set<Listener>();
// A refusal that no listener has heard yet (one during start-up, before the shell listens).
let unheard = false;
// Whether the last mirror write was refused: a full storage is said once, not at every write.
let full = false;

function refused(): void {
  if (full) return;
  full = true;
  if (listeners.size === 0) {
    unheard = true;
    return;
  }
  for (const l of listeners) l();
}

/**
 * Hears the next full storage (and one that came before anyone listened); returns the
 * unsubscribe. The page says it once until a mirror write succeeds again.
 */
export function onStorageFull(listener: Listener): () => void {
  listeners.add(listener);
  if (unheard) {
    unheard = false;
    listener();
  }
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Writes a copy; false when the storage refused it (a full storage is reported, see above). A
 * refused copy is removed: a reader then finds none rather than an outdated one.
 */
export function mirrorText(key: string, text: string, storage: Storage = localStorage): boolean {
  try {
    storage.setItem(key, text);
  } catch (err) {
    if (isQuotaError(err)) refused();
    try {
      storage.removeItem(key);
    } catch {
      // Nothing more to do for a storage that refuses even that.
    }
    return false;
  }
  full = false;
  return true;
}

export const mirrorJson = (key: string, value: unknown, storage: Storage = localStorage): boolean =>
  mirrorText(key, JSON.stringify(value), storage);

const PROBE_KEY = 'corvane-storage-probe';

/**
 * Whether the storage can still take `units` more characters of text outside Latin-1 (the
 * widest a browser counts them: WebKit keeps such text at two bytes a character). Checked by
 * writing that much under a probe key, removed again at once.
 */
export function hasRoom(units: number, storage: Storage = localStorage): boolean {
  try {
    storage.setItem(PROBE_KEY, '空'.repeat(Math.max(0, units - PROBE_KEY.length)));
    return true;
  } catch {
    return false;
  } finally {
    storage.removeItem(PROBE_KEY);
  }
}

/** For tests: forgets the listeners and a refusal nobody heard. */
export function resetStorageReports(): void {
  listeners.clear();
  unheard = false;
  full = false;
}
