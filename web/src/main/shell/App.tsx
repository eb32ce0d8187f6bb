import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { CorvaneDesktop } from '../../shared/bridge';
import { failureText } from '../../shared/failure';
import { onStorageFull, STORAGE_FULL } from '../../shared/storage';
import { AppearanceScreen } from '../appearance/AppearanceScreen';
import type { ZoomSetter } from '../appearance/appearance';
import { ToastStack } from '../notifications/ToastStack';
import { useToastStore } from '../notifications/toasts';
import { useSoftwareReleases } from '../tools/watch';
import { finishGuide, loadGuideRecord, loadIdentity } from './identity';
import { startupSync } from './model_store';
import { FirstRunGuide } from '../guide/FirstRunGuide';
import type { InstallRequest } from '../guide/guide_data';
import { InstallRequestCard } from '../guide/InstallRequestCard';
import { SupportChat } from '../support/SupportChat';
import { useSupportChat, type SupportChat as Chat } from '../support/support_chat';
import { TutorialView } from '../tutorial/TutorialView';
import { InstallPage } from '../install/InstallPage';
import { useInstallPage, type InstallPageState } from '../install/install_page_state';
import { LoadingView } from './Placeholders';
import { Dashboard } from '../dashboard/Dashboard';
import { REFRESH_BALANCE_EVENT } from '../dashboard/use_dashboard';
import { ModelsScreen } from '../models/ModelsScreen';
import { McpScreen } from '../mcp/McpScreen';
import { RepairScreen } from '../repair/RepairScreen';
import { LibraryScreen } from '../library/LibraryScreen';
import { useLibrary, type LibraryState } from '../library/library_state';
import type { InstallRootState } from './install_root';
import type { ReleaseWatchState } from '../tools/watch';
import { SkillsScreen } from '../skills/SkillsScreen';
import { loadServiceConfig, pageContext } from './service_config';
import { ShellContext, type ShellServices } from './shell_context';
import { useInstallRoot } from './install_root';
import { Sidebar } from './Sidebar';
import { UpdateDialog } from './UpdateDialog';
import { runUpdateCheck, type UpdateCheck, type UpdateManifest } from './update_check';

// The home screen reloads its balance on this window event.
export { REFRESH_BALANCE_EVENT };

interface ScreenProps {
  page: string;
  install: InstallPageState;
  library: LibraryState;
  installRoot: InstallRootState;
  releases: ReleaseWatchState;
  openPage: (key: string) => void;
  setZoom: ZoomSetter;
  apiBase: string;
  chat: Chat;
  request: InstallRequest | null;
  onDeleteRequest: () => void;
}

const requestOf = (value: unknown): InstallRequest | null =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as InstallRequest) : null;

function Screen({ page, install, library, installRoot, releases, openPage, setZoom, apiBase, chat, request, onDeleteRequest }: ScreenProps) {
  switch (page) {
    case 'dashboard':
      return (
        <>
          <Dashboard onOpenModels={() => openPage('models')} onOpenInstall={() => openPage('home')} />
          {request && <InstallRequestCard request={request} onDelete={onDeleteRequest} />}
        </>
      );
    case 'home':
      return <InstallPage state={install} />;
    case 'appearance':
      return <AppearanceScreen setZoom={setZoom} />;
    case 'models':
      return <ModelsScreen />;
    case 'library':
      return (
        <LibraryScreen state={library} installRoot={installRoot.root} onChooseInstallRoot={installRoot.choose} updates={releases} />
      );
    case 'repair':
      return <RepairScreen />;
    case 'skills':
      return <SkillsScreen />;
    case 'mcp':
      return <McpScreen />;
    case 'tutorial':
      return <TutorialView apiBase={apiBase} />;
    default:
      return <SupportChat chat={chat} />;
  }
}

export function App({ bridge, setZoom }: { bridge: CorvaneDesktop | undefined; setZoom: ZoomSetter }) {
  const inDesktop = !!bridge;
  const toasts = useToastStore();
  const [config] = useState(() => loadServiceConfig(pageContext(inDesktop)));
  const [identity] = useState(() => loadIdentity());
  const [guide, setGuide] = useState(() => loadGuideRecord(identity.returning));
  const [syncDone, setSyncDone] = useState(!inDesktop);
  const [page, setPage] = useState<string>('dashboard');
  const [updateAvailable, setUpdateAvailable] = useState(false);
  const [manifest, setManifest] = useState<UpdateManifest | null>(null);
  // One footer check at a time: the ref guards against a second click before React re-renders.
  const updateRunning = useRef(false);
  const [updateBusy, setUpdateBusy] = useState(false);
  const { failure } = toasts;
  const rootRefused = useCallback((reason: unknown) => failure('设置安装路径', reason), [failure]);
  const installRoot = useInstallRoot(bridge, rootRefused);
  const releases = useSoftwareReleases(config.apiBase);
  const install = useInstallPage({
    bridge,
    releases,
    toasts,
    installRoot: installRoot.root,
    chooseInstallRoot: installRoot.choose,
  });
  const library = useLibrary({ bridge, updates: releases, installRoot: installRoot.root, chooseInstallRoot: installRoot.choose });
  const { notice: installNotice, setNotice: setInstallNotice } = install;
  const chat = useSupportChat(config.apiBase, identity.userId, identity.userName);

  // A copy local storage refused (on any screen, or during start-up) is said once, with the way out.
  const { notify } = toasts;
  useEffect(() => onStorageFull(() => notify('error', STORAGE_FULL)), [notify]);

  // Model configuration: mirror the file into local storage before any screen shows.
  useEffect(() => {
    if (!bridge) return;
    let live = true;
    startupSync(bridge).finally(() => {
      if (live) setSyncDone(true);
    });
    return () => {
      live = false;
    };
  }, [bridge]);

  useEffect(() => {
    if (!bridge) return;
    return bridge.onOpenBalanceHome(() => {
      setPage('dashboard');
      window.dispatchEvent(new Event(REFRESH_BALANCE_EVENT));
    });
  }, [bridge]);

  // Start-up update check: only the dot, failures ignored.
  useEffect(() => {
    if (!bridge) return;
    Promise.resolve()
      .then(() => bridge.checkUpdate())
      .then(
        (answer) => {
          const a = answer as UpdateCheck | null;
          if (a && a.ok === true) setUpdateAvailable(a.manifest?.upToDate !== true);
        },
        () => undefined,
      );
  }, [bridge]);

  useEffect(() => {
    if (manifest) setUpdateAvailable(manifest.upToDate !== true);
  }, [manifest]);

  const onCheckUpdate = useCallback(() => {
    if (updateRunning.current) return;
    updateRunning.current = true;
    setUpdateBusy(true);
    runUpdateCheck(bridge ? () => bridge.checkUpdate() : null, releases.releases)
      .then(
        (m) => {
          setUpdateAvailable(m.upToDate !== true);
          setManifest(m);
        },
        (err) => {
          setInstallNotice(`检查 Corvane 更新失败：${failureText(err)}`);
          setPage('home');
        },
      )
      .finally(() => {
        updateRunning.current = false;
        setUpdateBusy(false);
      });
  }, [bridge, releases.releases, setInstallNotice]);

  const services: ShellServices = useMemo(
    () => ({
      toasts,
      config,
      identity,
      releases,
      installRoot: installRoot.root,
      chooseInstallRoot: installRoot.choose,
      installNotice,
      setInstallNotice,
      openPage: setPage,
    }),
    [toasts, config, identity, releases, installRoot.root, installRoot.choose, installNotice],
  );

  if (!syncDone) return <LoadingView />;

  if (guide.pending === true) {
    return (
      <FirstRunGuide
        onFinish={(request) => {
          setGuide(finishGuide(request));
          setPage('dashboard');
        }}
      />
    );
  }

  return (
    <ShellContext.Provider value={services}>
      <ToastStack store={toasts} />
      <div className="app-frame">
        <Sidebar
          page={page}
          onNavigate={setPage}
          onCheckUpdate={onCheckUpdate}
          updateBusy={updateBusy}
          updateAvailable={updateAvailable}
        />
        <main className={`main-area${page === 'tutorial' ? ' main-area-scroll' : ''}`} data-page={page}>
          <Screen
            page={page}
            install={install}
            library={library}
            installRoot={installRoot}
            releases={releases}
            openPage={setPage}
            setZoom={setZoom}
            apiBase={config.apiBase}
            chat={chat}
            request={requestOf(guide.request)}
            onDeleteRequest={() => setGuide(finishGuide(null))}
          />
        </main>
      </div>
      {manifest && <UpdateDialog manifest={manifest} onClose={() => setManifest(null)} />}
    </ShellContext.Provider>
  );
}
