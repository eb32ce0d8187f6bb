import { useCallback, useEffect, useState } from 'react';
import type { CorvaneDesktop } from '../../shared/bridge';

export interface InstallRootState {
  /** The chosen root, '' until it has been read or chosen. */
  root: string;
  /** Opens the folder picker and stores the choice; true when a new root is in place. */
  choose: () => Promise<boolean>;
}

type RootBridge = Pick<CorvaneDesktop, 'selectInstallRoot' | 'setInstallRoot'>;

/**
 * The install-root chooser that the install page and the tool library share: nothing chosen,
 * a refused write or any failure gives false and shows nothing; the root is left unchanged.
 */
export async function chooseInstallRoot(bridge: RootBridge | undefined, setRoot: (root: string) => void): Promise<boolean> {
  if (!bridge) return false;
  try {
    const chosen = await bridge.selectInstallRoot();
    if (typeof chosen !== 'string' || !chosen) return false;
    const answer = (await bridge.setInstallRoot(chosen)) as { ok?: unknown; path?: unknown } | null;
    if (!answer || answer.ok !== true) return false;
    setRoot(typeof answer.path === 'string' && answer.path ? answer.path : chosen);
    return true;
  } catch {
    return false;
  }
}

/** The shell's install root: read once at page load, then changed only by the chooser. */
export function useInstallRoot(bridge: CorvaneDesktop | undefined): InstallRootState {
  const [root, setRoot] = useState('');

  useEffect(() => {
    if (!bridge) return;
    let live = true;
    Promise.resolve()
      .then(() => bridge.getInstallRoot())
      .then(
        (value) => {
          if (live && typeof value === 'string' && value) setRoot((current) => current || value);
        },
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [bridge]);

  const choose = useCallback(() => chooseInstallRoot(bridge, setRoot), [bridge]);
  return { root, choose };
}
