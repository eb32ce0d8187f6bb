// A timer that runs its job only while the page is visible (a hidden tab skips the tick).
import { useEffect, useRef } from 'react';
import { isVisible } from './format';

export function useVisibleTick(ms: number, job: () => void): void {
  const ref = useRef(job);
  ref.current = job;
  useEffect(() => {
    const id = setInterval(() => {
      if (isVisible()) ref.current();
    }, ms);
    return () => clearInterval(id);
  }, [ms]);
}

/**
 * One load at a time: starting a new one abandons the one before, and so does closing the
 * section. `run` gets the signal and a check telling whether it is still the latest.
 */
export function useLatest() {
  const current = useRef<AbortController | null>(null);
  useEffect(() => () => current.current?.abort(), []);
  return () => {
    current.current?.abort();
    const c = new AbortController();
    current.current = c;
    return { signal: c.signal, latest: () => current.current === c && !c.signal.aborted };
  };
}
