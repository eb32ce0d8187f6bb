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

/** The failure as screens show it: its `message` when it has one, else the value itself. */
export function failureText(err: unknown): string {
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return typeof err === 'string' ? err : String(err);
}
