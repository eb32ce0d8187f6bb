// The shapes of the back end's answers the screens read, beside the bridge that returns them.

/** One tool as detection reports it (`detect_all`'s items, the companion and Claude Desktop detections). */
export interface ToolStatus {
  id: string;
  installed: boolean;
  version: string;
  path: string;
  /** When nothing was found: why a program found in its place was not run. */
  skipped?: string;
}

/** `OperationResult`: what a command that changes something answers. */
export interface OperationResult {
  ok: boolean;
  message?: string;
  stdout?: string;
  stderr?: string;
  /** The tool as detected again after an install or removal. */
  detected?: ToolStatus;
  file?: string;
  [key: string]: unknown;
}

/** `set_install_root`. */
export interface InstallRootSet {
  ok: true;
  path: string;
}

/** One release of Corvane as the update check reports it. */
export interface UpdateManifest {
  upToDate?: boolean;
  version?: string;
  currentVersion?: string;
  notes?: string;
  updateMode?: string;
  /** Set when the update installs somewhere else than the running copy (a portable copy, or
   *  another install): the back end's Chinese sentence, shown before the download. */
  otherCopyNotice?: string;
  [key: string]: unknown;
}

/** The update check's answer. */
export interface UpdateCheck {
  ok?: boolean;
  message?: string;
  manifest?: UpdateManifest;
}

/** The model configuration file's content (any object; providers and their lists). */
export type ModelConfigSnapshot = Record<string, unknown>;

/** `local_route_status`. */
export interface LocalRouteStatus {
  configured: boolean;
  port: number;
  running: boolean;
  url: string;
}

/** `mcp_status`: the video component and its entry in Claude Code's global configuration. */
export interface VideoMcpStatus {
  installed: boolean;
  installedVersion: string | null;
  bundledVersion: string;
  registered: boolean;
  managed: boolean;
  configFile: string;
  /** SHA-256 of the configuration file as read, or "missing"; sent back with the next write. */
  revision: string;
  installDirectory: string;
  hasApiKey: boolean;
  baseUrl?: string | null;
  model?: string | null;
  resolution?: string | null;
}

/** `image_mcp_status`: the image component and its entry. */
export interface ImageMcpStatus {
  registered: boolean;
  managed: boolean;
  installed: boolean;
  componentVersion: string;
  registrationId?: string;
  legacy?: boolean;
  installDirectory?: string;
  hasApiKey: boolean;
  configFile: string;
  revision: string;
  baseUrl?: string | null;
  model?: string | null;
  outputMode?: string;
  needsOutputMigration: boolean;
}

/** A save or removal of either component's entry. */
export interface McpWriteResult<S> {
  ok: true;
  backupFile: string;
  status: S;
}

/** `check_video_mcp` and `check_image_mcp`. */
export interface McpCheckResult {
  ok: boolean;
  message: string;
  [key: string]: unknown;
}

/** `check_mcp_update`. */
export interface McpUpdateInfo {
  available: boolean;
  version: string;
  [key: string]: unknown;
}

/** `query_video_models` and `query_image_models`. */
export interface McpModelsResult {
  models: string[];
}

/** One finding of `inspect_proxy_residue`. */
export interface ProxyItem {
  id: string;
  category: string;
  name: string;
  detail: string;
  handling: string;
  canClean: boolean;
  defaultSelected: boolean;
}

/** A backup of the proxy settings taken before a clean-up. */
export interface ProxyBackup {
  id: string;
  createdAt: string;
}

/** `inspect_proxy_residue`. */
export interface ProxyScan {
  scanId: string;
  items: ProxyItem[];
  warnings?: string[];
  backup?: ProxyBackup | null;
  isAdmin?: boolean;
  expiresInSeconds?: number;
}

/** One item's outcome of a clean-up or restore. */
export interface ProxyItemResult {
  id: string;
  name: string;
  status: 'success' | 'failed' | 'skipped' | 'manual' | string;
  message: string;
}

/** `clean_proxy_residue` and `restore_proxy_residue`. */
export interface ProxyActionResult {
  ok?: boolean;
  results: ProxyItemResult[];
  message?: string;
  backupId?: string | null;
  backupCreatedAt?: string;
  notificationSent?: boolean;
}
