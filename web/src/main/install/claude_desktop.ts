import { useCallback, useEffect, useRef, useState } from 'react';
import type { CorvaneDesktop } from '../../shared/bridge';
import { normalizeProgress } from '../notifications/humanize';
import type { ToastStore } from '../notifications/toasts';
import { builtinDesktopRelease, type SoftwareRelease } from '../tools/catalogue';
import type { ReleaseIndex } from '../tools/releases';
import { compareToolVersions } from '../tools/versions';

export interface LocalizationStatus {
  localized?: boolean;
  needsReapply?: boolean;
  message?: string;
  [key: string]: unknown;
}

export interface DesktopDeps {
  bridge: CorvaneDesktop | undefined;
  releases: ReleaseIndex;
  refreshReleases: () => Promise<void>;
  toasts: Pick<ToastStore, 'success' | 'failure'>;
  setNotice: (text: string) => void;
}

export interface ClaudeDesktopState {
  installed: boolean;
  version: string;
  status: string;
  busy: boolean;
  localising: boolean;
  localization: LocalizationStatus;
  choices: SoftwareRelease[];
  selected: SoftwareRelease;
  setChosenVersion: (version: string) => void;
  detect: () => Promise<void>;
  detectLocalization: () => Promise<void>;
  install: () => Promise<void>;
  createShortcut: () => Promise<void>;
  localize: () => Promise<void>;
  restore: () => Promise<void>;
  uninstall: () => Promise<void>;
}

interface Answer {
  ok?: unknown;
  message?: unknown;
  detected?: { installed?: unknown; version?: unknown };
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The versions offered: the release list's Claude Desktop builds plus the built-in one, newest first. */
export function desktopChoices(index: ReleaseIndex): SoftwareRelease[] {
  const listed = index.byId['claude-desktop'] ?? [];
  const all = listed.some((r) => r.version === builtinDesktopRelease.version) ? [...listed] : [...listed, builtinDesktopRelease];
  return all.sort((a, b) => -(compareToolVersions(a.version, b.version) ?? 0));
}

/** The word for installing `release` over what is installed. */
export function desktopInstallAction(installed: boolean, installedVersion: string, wanted: string | null): string {
  if (!installed) return '安装';
  if (!wanted || wanted === installedVersion) return '修复安装';
  return compareToolVersions(wanted, installedVersion) === 1 ? '升级' : '切换';
}

const NOT_LOCALIZED: LocalizationStatus = { localized: false, needsReapply: false, message: '' };

/** Claude Desktop on the install page: detection, versions, install, icon, localisation, removal. */
export function useClaudeDesktop(deps: DesktopDeps): ClaudeDesktopState {
  const [installed, setInstalled] = useState(false);
  const [version, setVersion] = useState('');
  const [status, setStatus] = useState('未安装');
  const [busy, setBusy] = useState(false);
  const [localising, setLocalising] = useState(false);
  const [localization, setLocalization] = useState<LocalizationStatus>({ message: '正在检测中文状态…' });
  const [chosenVersion, setChosenVersion] = useState('');
  // Held while any operation runs: it silences detections and refuses a second operation.
  const lock = useRef(false);
  const detection = useRef(0);
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const choices = desktopChoices(deps.releases);
  const selected = choices.find((r) => r.version === chosenVersion) ?? choices[0] ?? builtinDesktopRelease;
  const listed = (deps.releases.byId['claude-desktop'] ?? []).length > 0;
  useEffect(() => {
    if (!chosenVersion && listed && choices[0]) setChosenVersion(choices[0].version);
  }, [chosenVersion, listed, choices]);

  const apply = useCallback((answer: Answer['detected']) => {
    const yes = answer?.installed === true;
    setInstalled(yes);
    setVersion(yes ? text(answer?.version) : '');
    setStatus(yes ? '已就绪' : '未安装');
  }, []);

  const detect = useCallback(async () => {
    const bridge = depsRef.current.bridge;
    if (!bridge) return;
    const mine = ++detection.current;
    try {
      const answer = (await bridge.detectClaudeDesktop()) as Answer['detected'];
      if (mine === detection.current && !lock.current) apply(answer);
    } catch {
      // The earlier state stays.
    }
  }, [apply]);

  const detectLocalization = useCallback(async () => {
    const bridge = depsRef.current.bridge;
    if (!bridge) return;
    try {
      const answer = await bridge.detectClaudeDesktopLocalization();
      if (answer && typeof answer === 'object') setLocalization(answer as LocalizationStatus);
    } catch {
      // The earlier state stays.
    }
  }, []);

  // Progress of a running operation becomes its short status; outside one it is ignored.
  useEffect(() => {
    const bridge = deps.bridge;
    if (!bridge) return;
    return bridge.onClaudeDesktopProgress((payload: unknown) => {
      const message = text((payload as { message?: unknown } | null)?.message);
      if (!message || !lock.current) return;
      const short = normalizeProgress(message);
      setStatus(short);
      setLocalization((l) => ({ ...l, message: short }));
    });
  }, [deps.bridge]);

  // Runs one operation under the lock; false when another runs or there is no bridge.
  const exclusive = useCallback(
    async (work: (bridge: CorvaneDesktop) => Promise<void>) => {
      const bridge = depsRef.current.bridge;
      if (!bridge || lock.current) return;
      lock.current = true;
      try {
        await work(bridge);
      } finally {
        lock.current = false;
      }
    },
    [],
  );

  const checked = (answer: unknown, fallback: string): Answer => {
    const a = (answer ?? {}) as Answer;
    if (a.ok !== true) throw new Error(text(a.message) || fallback);
    return a;
  };

  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const installedRef = useRef({ installed, version });
  installedRef.current = { installed, version };

  const install = useCallback(
    () =>
      exclusive(async (bridge) => {
        const { toasts, setNotice, refreshReleases } = depsRef.current;
        const release = selectedRef.current;
        const wanted = release.bundled ? null : release.version;
        const action = desktopInstallAction(installedRef.current.installed, installedRef.current.version, wanted);
        detection.current++;
        setBusy(true);
        setStatus('安装中…');
        setNotice('');
        try {
          const answer = (await bridge.installClaudeDesktop(null, wanted)) as Answer | null;
          if (answer?.detected) apply(answer.detected);
          checked(answer, '下载或安装失败');
          apply(answer?.detected ?? ((await bridge.detectClaudeDesktop()) as Answer['detected']));
          toasts.success(action);
        } catch (err) {
          toasts.failure(action, err);
        } finally {
          await detectLocalization();
          lock.current = false;
          setBusy(false);
          await detect();
          void refreshReleases();
        }
      }),
    [exclusive, apply, detect, detectLocalization],
  );

  const createShortcut = useCallback(
    () =>
      exclusive(async (bridge) => {
        const { toasts, setNotice } = depsRef.current;
        setBusy(true);
        setStatus('创建图标中…');
        setNotice('');
        try {
          checked(await bridge.createClaudeDesktopShortcut(), '创建失败');
          toasts.success('图标创建');
        } catch (err) {
          toasts.failure('图标创建', err);
        } finally {
          lock.current = false;
          setBusy(false);
          await detect();
        }
      }),
    [exclusive, detect],
  );

  const localizeWith = useCallback(
    (action: string, message: string, fallback: string, call: (b: CorvaneDesktop) => Promise<unknown>) =>
      exclusive(async (bridge) => {
        const { toasts, setNotice } = depsRef.current;
        setLocalising(true);
        setLocalization((l) => ({ ...l, message }));
        setNotice('');
        try {
          checked(await call(bridge), fallback);
          toasts.success(action);
        } catch (err) {
          toasts.failure(action, err);
        } finally {
          await detectLocalization();
          lock.current = false;
          setLocalising(false);
          await detect();
        }
      }),
    [exclusive, detect, detectLocalization],
  );

  const localize = useCallback(
    () => localizeWith('汉化', '汉化中…', '汉化失败', (b) => b.installClaudeDesktopLocalization()),
    [localizeWith],
  );
  const restore = useCallback(
    () => localizeWith('恢复英文', '恢复英文中…', '恢复失败', (b) => b.restoreClaudeDesktopLocalization()),
    [localizeWith],
  );

  const uninstall = useCallback(async () => {
    if (!depsRef.current.bridge || lock.current) return;
    if (!window.confirm('确定卸载 Claude Desktop 吗？')) return;
    await exclusive(async (bridge) => {
      const { toasts, setNotice } = depsRef.current;
      detection.current++;
      setBusy(true);
      setStatus('卸载中…');
      setNotice('');
      try {
        const answer = (await bridge.uninstallClaudeDesktop()) as Answer | null;
        if (answer?.detected) apply(answer.detected);
        checked(answer, '卸载失败');
        setInstalled(false);
        setStatus('未安装');
        setLocalization(NOT_LOCALIZED);
        toasts.success('卸载');
      } catch (err) {
        toasts.failure('卸载', err);
      } finally {
        lock.current = false;
        setBusy(false);
        await detect();
      }
    });
  }, [exclusive, apply, detect]);

  return {
    installed,
    version,
    status,
    busy,
    localising,
    localization,
    choices,
    selected,
    setChosenVersion,
    detect,
    detectLocalization,
    install,
    createShortcut,
    localize,
    restore,
    uninstall,
  };
}
