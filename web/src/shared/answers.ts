// The shapes of the back end's answers the screens read, beside the bridge that returns them.

/** `OperationResult`: what a command that changes something answers. */
export interface OperationResult {
  ok: boolean;
  message?: string;
  file?: string;
  [key: string]: unknown;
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
