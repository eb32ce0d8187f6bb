// Narrow screens (at most 900 pixels wide) and the visual viewport's height as a style variable.
import { useEffect, useState } from 'react';

const NARROW = '(max-width: 900px)';

export function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.matchMedia(NARROW).matches);
  useEffect(() => {
    const q = window.matchMedia(NARROW);
    const on = () => setNarrow(q.matches);
    q.addEventListener('change', on);
    on();
    return () => q.removeEventListener('change', on);
  }, []);
  return narrow;
}

/** Keeps `--admin-viewport-height` at the visual viewport's height while the page is not zoomed. */
export function useViewportHeight(): void {
  useEffect(() => {
    const vv = window.visualViewport;
    if (!vv) return;
    const update = () => {
      if (Math.abs(vv.scale - 1) < 0.01) document.documentElement.style.setProperty('--admin-viewport-height', `${vv.height}px`);
    };
    update();
    vv.addEventListener('resize', update);
    return () => vv.removeEventListener('resize', update);
  }, []);
}
