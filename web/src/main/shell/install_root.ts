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
 * a refused write or any failure gives false; the root is left unchanged. A folder the back end
 * refuses (its text says why: another program's folder, one others could change) is told to
 * `refused`; a failing picker and an answer of the wrong shape show nothing.
 */
export async function chooseInstallRoot(
  bridge: RootBridge | undefined,
  setRoot: (root: string) => void,
  refused: (reason: unknown) => void = () => undefined,
): Promise<boolean> {
  if (!bridge) return false;
  let chosen: unknown;
  try {
    chosen = await bridge.selectInstallRoot();
  } catch {
    return false;
  }
  if (typeof chosen !== 'string' || !chosen) return false;
  let answer: { ok?: unknown; path?: unknown } | null;
  try {
    answer = (await bridge.setInstallRoot(chosen)) as { ok?: unknown; path?: unknown } | null;
  } catch (reason) {
    refused(reason);
    return false;
  }
  if (!answer || answer.ok !== true) return false;
  setRoot(typeof answer.path === 'string' && answer.path ? answer.path : chosen);
  return true;
}

/**
 * The shell's install root: read once at page load, then changed only by the chooser, whose
 * refusals go to `refused`.
 */
export function useInstallRoot(
  bridge: CorvaneDesktop | undefined,
  refused: (reason: unknown) => void = () => undefined,
): InstallRootState {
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

  const choose = useCallback(() => chooseInstallRoot(bridge, setRoot, refused), [bridge, refused]);
  return { root, choose };
}
