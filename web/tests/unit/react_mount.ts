// A fresh React root in a fresh element of the page for each test of the suite that calls it.
import { afterEach, beforeEach } from 'vitest';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export function reactMount(): { root: Root; host: HTMLElement } {
  const mount = {} as { root: Root; host: HTMLElement };
  beforeEach(() => {
    mount.host = document.createElement('div');
    document.body.appendChild(mount.host);
    mount.root = createRoot(mount.host);
  });
  afterEach(() => {
    act(() => mount.root.unmount());
    mount.host.remove();
  });
  return mount;
}
