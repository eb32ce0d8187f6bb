// Requests of the operator console to the maker's service. Answers are read as JSON where
// they are JSON; a failed read gives null, and each section decides what that means.

export interface Reply {
  ok: boolean;
  status: number;
  data: any;
}

export interface RequestOptions {
  method?: string;
  body?: unknown;
  /** Sends `X-Corvane-Admin: 1` (the staff requests that the service authorises apart). */
  admin?: boolean;
  noCache?: boolean;
  /** Abandons the request after this many milliseconds; it then fails with `timedOut`. */
  timeoutMs?: number;
  signal?: AbortSignal;
}

/** The failure of a request that ran out of its time limit. */
const timeoutError = (): Error => Object.assign(new Error('timeout'), { timedOut: true });

export const isTimeout = (err: unknown): boolean => err instanceof Error && (err as { timedOut?: boolean }).timedOut === true;

/**
 * The base with one trailing "/" removed, then the path. An `{id}` goes in through `segment`.
 */
export const joinUrl = (base: string, path: string): string => `${base.replace(/\/$/, '')}${path}`;

/**
 * One path segment for an id taken from outside (thread ids come from any user's page): encoded
 * so that "/" or ".." cannot reach another path; null for an id that cannot be a segment at all.
 */
export function segment(id: unknown): string | null {
  const text = typeof id === 'number' ? String(id) : typeof id === 'string' ? id : '';
  if (text === '' || text === '.' || text === '..') return null;
  return encodeURIComponent(text);
}

export async function request(url: string, options: RequestOptions = {}): Promise<Reply> {
  const headers: Record<string, string> = {};
  const init: RequestInit = { method: options.method ?? (options.body === undefined ? 'GET' : 'POST'), headers };
  if (options.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(options.body);
  }
  if (options.admin) headers['X-Corvane-Admin'] = '1';
  if (options.noCache) init.cache = 'no-store';

  const controller = new AbortController();
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const onAbort = () => controller.abort();
  if (options.signal) {
    if (options.signal.aborted) controller.abort();
    else options.signal.addEventListener('abort', onAbort, { once: true });
  }
  if (options.timeoutMs) {
    timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, options.timeoutMs);
  }
  init.signal = controller.signal;
  try {
    const res = await fetch(url, init);
    const text = await res.text();
    let data: any = null;
    try {
      data = text ? JSON.parse(text) : null;
    } catch {
      data = null;
    }
    return { ok: res.ok, status: res.status, data };
  } catch (err) {
    if (timedOut) throw timeoutError();
    throw err;
  } finally {
    if (timer !== undefined) clearTimeout(timer);
    options.signal?.removeEventListener('abort', onAbort);
  }
}

/** The answer's `message` when it is a non-empty text, else `fallback`. */
export function answerMessage(data: any, fallback: string, member = 'message'): string {
  const m = data && typeof data === 'object' ? data[member] : undefined;
  return typeof m === 'string' && m.trim() ? m : fallback;
}

/** An Error carrying the answer's `message` (else the fallback) for a refused request. */
export const refused = (data: any, fallback: string, member = 'message'): Error => new Error(answerMessage(data, fallback, member));

/** The failure's own text, or the fallback when it has none (a network failure has one). */
export function errorText(err: unknown, fallback: string): string {
  const m = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  return m && m.trim() ? m : fallback;
}

/** True for an abandonment by the caller (a newer load, a closed section). */
export const isAbort = (err: unknown): boolean => err instanceof DOMException && err.name === 'AbortError';

/**
 * A request whose answer must say `ok: true` (and pass `valid`, when given); anything else fails
 * with the answer's `message`, else `fallback`. Gives the answer.
 */
export async function requestOk(url: string, options: RequestOptions, fallback: string, valid?: (data: any) => boolean): Promise<any> {
  const reply = await request(url, options);
  if (!reply.ok || reply.data?.ok !== true || (valid && !valid(reply.data))) throw refused(reply.data, fallback);
  return reply.data;
}
