import type {
  ImageMcpStatus,
  InstallRootSet,
  LocalRouteStatus,
  McpCheckResult,
  McpModelsResult,
  McpUpdateInfo,
  McpWriteResult,
  ModelConfigSnapshot,
  OperationResult,
  ProxyActionResult,
  ProxyScan,
  ToolStatus,
  UpdateCheck,
  VideoMcpStatus,
} from './answers';
import type { CorvaneEvent, Transport } from './transport';

/** Marker of the desktop shell kind; the skills screen compares with the same constant. */
export const DESKTOP_RUNTIME = 'corvane-webkit';

type Args = Record<string, unknown>;
type Unsubscribe = () => void;

const orNull = (value: unknown): unknown =>
  value === undefined || value === null || value === '' ? null : value;

const valueOrNull = (value: unknown): unknown => (value === undefined ? null : value);

export interface FileLike {
  path?: unknown;
  name?: unknown;
}

/** The path of a dropped or chosen file: the text itself, else its path, else its name. */
export function getPathForFile(file: unknown): string {
  if (typeof file === 'string') return file;
  if (file && typeof file === 'object') {
    const f = file as FileLike;
    if (typeof f.path === 'string' && f.path) return f.path;
    if (typeof f.name === 'string' && f.name) return f.name;
  }
  return '';
}

export function createBridge(transport: Transport) {
  const call = <T = unknown>(cmd: string, args: Args = {}) => transport.invoke(cmd, args) as Promise<T>;

  // The callback is registered with the event system, which completes later; ending the
  // subscription before that completes still removes it once it does.
  const subscribe =
    (event: string, wholeRecord: boolean) =>
    (callback: (value: any) => void): Unsubscribe => {
      let ended = false;
      let stop: Unsubscribe | null = null;
      transport
        .listen(event, (e: CorvaneEvent) => {
          if (!ended) callback(wholeRecord ? e : e.payload);
        })
        .then(
          (unlisten) => {
            if (ended) unlisten();
            else stop = unlisten;
          },
          () => undefined,
        );
      return () => {
        ended = true;
        if (stop) {
          const s = stop;
          stop = null;
          s();
        }
      };
    };

  const pick = (options: { title: string; directory: boolean; filters?: { name: string; extensions: string[] }[] }) =>
    async (): Promise<string | null> => {
      const frozen = Object.freeze({ ...options, multiple: false });
      const chosen = await transport.invoke('plugin:dialog|open', { options: frozen });
      if (typeof chosen === 'string') return chosen;
      if (Array.isArray(chosen) && typeof chosen[0] === 'string') return chosen[0];
      return null;
    };

  return {
    isDesktop: true as const,
    runtime: DESKTOP_RUNTIME,

    detect: () => call<ToolStatus[]>('detect_all'),
    install: (id: string, expectedVersion?: string | null) =>
      call<OperationResult>('install_tool', { id, expectedVersion: orNull(expectedVersion) }),
    getSoftwareReleases: () => call('get_software_releases'),
    getClaudeNpmUpdate: () => call('get_claude_npm_update'),
    createClaudeDesktopShortcut: () => call<OperationResult>('create_claude_desktop_shortcut'),
    uninstall: (id: string) => call<OperationResult>('uninstall_tool', { id }),
    openSource: (id: string) => call('open_source', { id }),
    installClaudeVscodeExtension: () => call('install_claude_vscode_extension'),
    uninstallClaudeVscodeExtension: () => call('uninstall_claude_vscode_extension'),
    detectClaudeDesktop: () => call<ToolStatus>('detect_claude_desktop'),
    prepareClaudeDesktopCode: () => call('prepare_claude_desktop_code'),
    installClaudeDesktop: (installerPath?: string | null, expectedVersion?: string | null) =>
      call<OperationResult>('install_claude_desktop', { installerPath: orNull(installerPath), expectedVersion: orNull(expectedVersion) }),
    uninstallClaudeDesktop: () => call<OperationResult>('uninstall_claude_desktop'),
    detectClaudeDesktopLocalization: () => call('detect_claude_desktop_localization'),
    installClaudeDesktopLocalization: () => call('install_claude_desktop_localization'),
    restoreClaudeDesktopLocalization: () => call('restore_claude_desktop_localization'),
    detectCcSwitch: () => call<ToolStatus>('detect_cc_switch'),
    installCcSwitch: (expectedVersion?: string | null) =>
      call<OperationResult>('install_cc_switch', { expectedVersion: orNull(expectedVersion) }),
    uninstallCcSwitch: () => call<OperationResult>('uninstall_cc_switch'),
    detectClashVerge: () => call<ToolStatus>('detect_clash_verge'),
    installClashVerge: (expectedVersion?: string | null) =>
      call<OperationResult>('install_clash_verge', { expectedVersion: orNull(expectedVersion) }),
    uninstallClashVerge: () => call<OperationResult>('uninstall_clash_verge'),
    readClaudeConfig: () => call('read_claude_config'),
    writeClaudeConfig: (provider: unknown) => call<OperationResult>('write_claude_config', { provider }),
    readModelConfig: () => call<ModelConfigSnapshot>('read_model_config'),
    saveModelConfig: (snapshot: unknown) => call<OperationResult>('save_model_config', { snapshot }),
    localRouteStatus: () => call<LocalRouteStatus>('local_route_status'),
    startLocalRoute: () => call('start_local_route'),
    stopLocalRoute: () => call('stop_local_route'),
    configureClaudeDesktop: (provider: unknown) => call('configure_claude_desktop', { provider }),
    setClaudeDesktopRoute: (options: { enabled: boolean; desktopProvider?: unknown; cliProvider?: unknown }) =>
      call('set_claude_desktop_route', {
        enabled: options?.enabled,
        desktopProvider: valueOrNull(options?.desktopProvider),
        cliProvider: valueOrNull(options?.cliProvider),
      }),
    restoreClaudeDesktopOfficial: () => call<OperationResult>('restore_claude_desktop_official'),
    fetchClaudeModels: (provider: unknown) => call('fetch_claude_models', { provider }),
    fetchProviderBalance: (provider: unknown) => call('fetch_provider_balance', { provider }),
    readPellowBalanceAuth: () => call('read_pellow_balance_auth'),
    authorizePellowBalance: () => call('authorize_pellow_balance'),
    refreshPellowBalance: () => call('refresh_pellow_balance'),
    getPellowUsage: (options?: { cursor?: number | null; limit?: number | null }) =>
      call('get_pellow_usage', { cursor: options?.cursor ?? null, limit: options?.limit ?? 30 }),
    disconnectPellowBalance: () => call('disconnect_pellow_balance'),
    inspectProxyResidue: () => call<ProxyScan>('inspect_proxy_residue'),
    cleanProxyResidue: (scanId: string, itemIds: string[]) => call<ProxyActionResult>('clean_proxy_residue', { scanId, itemIds }),
    restoreProxyResidue: (backupId: string) => call<ProxyActionResult>('restore_proxy_residue', { backupId }),
    inspectNetworkConnection: () => call('inspect_network_connection'),
    openExternal: (url: string) => call('open_external_url', { url }),
    openCcSwitchImport: (url: string) => call('open_cc_switch_import', { url }),
    importSkills: (sourcePath?: string | null) => call('import_skills', { sourcePath: orNull(sourcePath) }),
    skillsStatus: () => call('skills_status'),
    mcpStatus: () => call<VideoMcpStatus>('mcp_status'),
    queryVideoModels: (baseUrl: string, apiKey: string | null | undefined, revision: string) =>
      call<McpModelsResult>('query_video_models', { baseUrl, apiKey: orNull(apiKey), revision }),
    installVideoMcp: (expectedVersion?: string | null, installDirectory?: string | null) =>
      call<VideoMcpStatus>('install_video_mcp', { expectedVersion: orNull(expectedVersion), installDirectory: orNull(installDirectory) }),
    checkMcpUpdate: () => call<McpUpdateInfo>('check_mcp_update'),
    saveVideoMcp: (settings: unknown, revision: string) => call<McpWriteResult<VideoMcpStatus>>('save_video_mcp', { settings, revision }),
    removeVideoMcp: (revision: string) => call<McpWriteResult<VideoMcpStatus>>('remove_video_mcp', { revision }),
    checkVideoMcp: () => call<McpCheckResult>('check_video_mcp'),
    imageMcpStatus: () => call<ImageMcpStatus>('image_mcp_status'),
    queryImageModels: (baseUrl: string, apiKey: string | null | undefined, revision: string) =>
      call<McpModelsResult>('query_image_models', { baseUrl, apiKey: orNull(apiKey), revision }),
    saveImageMcp: (settings: unknown, revision: string) => call<McpWriteResult<ImageMcpStatus>>('save_image_mcp', { settings, revision }),
    removeImageMcp: (revision: string) => call<McpWriteResult<ImageMcpStatus>>('remove_image_mcp', { revision }),
    checkImageMcp: (revision: string) => call<McpCheckResult>('check_image_mcp', { revision }),
    getInstallRoot: () => call<string | null>('get_install_root'),
    setInstallRoot: (path: string) => call<InstallRootSet>('set_install_root', { path }),
    checkUpdate: () => call<UpdateCheck>('check_update'),
    downloadUpdate: (manifest: unknown) => call('download_update', { manifest }),

    onOpenBalanceHome: subscribe('corvane:open-balance-home', true),
    onClaudeDesktopProgress: subscribe('corvane:claude-desktop-progress', false),
    onPellowBalance: subscribe('pellow-balance-result', false),
    onUpdateProgress: subscribe('corvane:update-progress', false),
    onClaudeVscodeProgress: subscribe('corvane:claude-vscode-progress', false),

    selectMcpInstallDirectory: pick({ title: '选择组件存放文件夹（会创建 corvane-video 子目录）', directory: true }),
    selectSkillsFolder: pick({ title: '选择 Skills 文件夹', directory: true }),
    selectClaudeDesktopInstaller: pick({
      title: '选择 Claude Desktop 离线安装包',
      directory: false,
      filters: [{ name: 'MSIX 安装包', extensions: ['msix'] }],
    }),
    selectInstallRoot: pick({ title: '选择软件安装目录', directory: true }),

    getPathForFile,
  };
}

export type CorvaneDesktop = ReturnType<typeof createBridge>;

declare global {
  interface Window {
    corvaneDesktop?: CorvaneDesktop;
  }
}

/**
 * Installs window.corvaneDesktop once, when a transport exists and no object of that name is
 * present yet. Returns the object in place (ours or one found there), or undefined.
 */
export function installBridge(win: Window, transport: Transport | null): CorvaneDesktop | undefined {
  if (win.corvaneDesktop !== undefined) return win.corvaneDesktop;
  if (!transport) return undefined;
  const bridge = createBridge(transport);
  Object.defineProperty(win, 'corvaneDesktop', { value: bridge, writable: false, configurable: false, enumerable: true });
  return bridge;
}

/** The bridge of this page, or undefined in a plain browser. */
export function desktop(): CorvaneDesktop | undefined {
  return typeof window === 'undefined' ? undefined : window.corvaneDesktop;
}
