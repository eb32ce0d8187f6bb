// Local storage helpers. A stored JSON value that cannot be read counts as missing.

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
