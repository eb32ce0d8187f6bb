import { useCallback, useEffect, useState } from 'react';
import type { CorvaneDesktop } from '../../shared/bridge';
import type { ToastStore } from '../notifications/toasts';
import type { ReleaseWatchState } from '../tools/watch';
import { useClaudeDesktop, type ClaudeDesktopState } from './claude_desktop';
import { useToolActions, type ToolActions } from './tool_actions';
import { useVscodeExtension, type VscodeExtensionState } from './vscode_extension';

export type SoftwareTab = 'claude' | 'codex';

export interface InstallPageState {
  tools: ToolActions;
  desktop: ClaudeDesktopState;
  vscode: VscodeExtensionState;
  notice: string;
  setNotice: (text: string) => void;
  tab: SoftwareTab;
  setTab: (tab: SoftwareTab) => void;
  /** The check row's refresh: releases, tools, Claude Desktop and its localisation together. */
  refreshAll: () => void;
}

export interface InstallPageDeps {
  bridge: CorvaneDesktop | undefined;
  releases: ReleaseWatchState;
  toasts: ToastStore;
  installRoot: string;
  chooseInstallRoot: () => Promise<boolean>;
}

/**
 * The install page's state, kept by the shell: detections and progress subscriptions start at
 * page load whichever screen shows, and a running install survives a visit elsewhere.
 */
export function useInstallPage({ bridge, releases, toasts, installRoot, chooseInstallRoot }: InstallPageDeps): InstallPageState {
  const [notice, setNotice] = useState('');
  const [tab, setTab] = useState<SoftwareTab>('claude');
  const tools = useToolActions({
    bridge,
    releases: releases.releases,
    refreshReleases: releases.refresh,
    installRoot,
    chooseInstallRoot,
    setNotice,
  });
  const desktop = useClaudeDesktop({
    bridge,
    releases: releases.releases,
    refreshReleases: releases.refresh,
    toasts,
    setNotice,
  });
  const vscode = useVscodeExtension(bridge);

  const { detectTools } = tools;
  const { detect, detectLocalization } = desktop;
  useEffect(() => {
    void detectTools();
    void detect();
    void detectLocalization();
  }, [detectTools, detect, detectLocalization]);

  // Claude Desktop may have been changed outside the program while the window was away.
  const lockFree = !desktop.busy && !desktop.localising;
  useEffect(() => {
    if (!bridge || !lockFree) return;
    const again = () => {
      void detect();
      void detectLocalization();
    };
    window.addEventListener('focus', again);
    return () => window.removeEventListener('focus', again);
  }, [bridge, lockFree, detect, detectLocalization]);

  const { refresh } = releases;
  const refreshAll = useCallback(() => {
    void refresh();
    void detectTools();
    void detect();
    void detectLocalization();
  }, [refresh, detectTools, detect, detectLocalization]);

  return { tools, desktop, vscode, notice, setNotice, tab, setTab, refreshAll };
}
