import { createContext, useContext } from 'react';
import type { ToastStore } from '../notifications/toasts';
import type { ReleaseWatchState } from '../tools/watch';
import type { ServiceConfig } from './service_config';
import type { Identity } from './identity';
import { createModelStore } from './model_store';
import { desktop } from '../../shared/bridge';

/** The one save queue of the model configuration, shared by every screen. */
export const modelStore = createModelStore(() => desktop());

export interface ShellServices {
  toasts: ToastStore;
  config: ServiceConfig;
  identity: Identity;
  releases: ReleaseWatchState;
  /** The install root, '' until it has been read or chosen. */
  installRoot: string;
  /** The install-root chooser (folder picker, then `set_install_root`); true when a root was set. */
  chooseInstallRoot: () => Promise<boolean>;
  installNotice: string;
  setInstallNotice: (text: string) => void;
  openPage: (key: string) => void;
}

export const ShellContext = createContext<ShellServices | null>(null);

export function useShell(): ShellServices {
  const value = useContext(ShellContext);
  if (!value) throw new Error('useShell outside the shell');
  return value;
}
