import { useCallback, useEffect, useRef, useState } from 'react';
import { emptyReleaseIndex, loadReleaseIndex, type ReleaseIndex, type ReleaseSources } from './releases';
import { desktop } from '../../shared/bridge';
import { failureText } from '../../shared/failure';

export interface ReleaseWatchState {
  releases: ReleaseIndex;
  checking: boolean;
  error: string;
  checkedAt: Date | null;
  /** Starts a refresh; the promise settles when it has (it never rejects). */
  refresh: () => Promise<void>;
}

/** How often the watcher refreshes on its own. */
export const RELEASE_REFRESH_INTERVAL_MS = 300_000;

/**
 * Keeps the release index fresh: once at start, every 300 s and whenever the window gains the
 * focus. An answer that arrives after a newer refresh started (or after the watcher stopped)
 * changes nothing.
 */
export function useSoftwareReleases(apiBase: string, sources?: Partial<ReleaseSources>): ReleaseWatchState {
  const [state, setState] = useState({
    releases: emptyReleaseIndex(),
    checking: false,
    error: '',
    checkedAt: null as Date | null,
  });
  const generation = useRef(0);
  const sourcesRef = useRef(sources);
  sourcesRef.current = sources;

  const refresh = useCallback((): Promise<void> => {
    const mine = ++generation.current;
    const latest = () => generation.current === mine;
    setState((s) => ({ ...s, checking: true, error: '' }));
    const src: ReleaseSources = {
      bridge: sourcesRef.current?.bridge !== undefined ? sourcesRef.current.bridge : desktop() ?? null,
      apiBase,
      fetch: sourcesRef.current?.fetch,
      timeoutMs: sourcesRef.current?.timeoutMs,
    };
    return loadReleaseIndex(src)
      .then(
        (out) => {
          if (latest()) setState((s) => ({ ...s, releases: out.releases, error: out.error, checkedAt: new Date() }));
        },
        (err) => {
          if (latest()) {
            const message = failureText(err);
            setState((s) => ({ ...s, releases: emptyReleaseIndex(), checkedAt: null, error: message }));
          }
        },
      )
      .finally(() => {
        if (latest()) setState((s) => ({ ...s, checking: false }));
      });
  }, [apiBase]);

  useEffect(() => {
    const start = () => void refresh();
    start();
    const timer = setInterval(start, RELEASE_REFRESH_INTERVAL_MS);
    window.addEventListener('focus', start);
    return () => {
      generation.current++;
      clearInterval(timer);
      window.removeEventListener('focus', start);
    };
  }, [refresh]);

  return { ...state, refresh };
}
