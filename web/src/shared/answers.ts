// The shapes of the back end's answers the screens read, beside the bridge that returns them.

/** One tool as detection reports it (`detect_all`'s items, the companion and Claude Desktop detections). */
export interface ToolStatus {
  id: string;
  installed: boolean;
  version: string;
  path: string;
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
