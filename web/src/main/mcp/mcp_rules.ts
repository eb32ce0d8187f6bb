// The MCP screen's rules that need no React: form defaults and refills, the location and
// upgrade tests, the model filter, the revision hand-over and the masking of error texts.
import type { ImageMcpStatus, VideoMcpStatus } from '../../shared/answers';
import { RELAY_API_BASE } from '../../shared/hosts';
import { compareToolVersions, normalizePath } from '../tools/versions';

export interface VideoForm {
  baseUrl: string;
  model: string;
  apiKey: string;
  resolution: string;
}

export interface ImageForm {
  baseUrl: string;
  model: string;
  apiKey: string;
}

export const VIDEO_DEFAULTS: Readonly<VideoForm> = Object.freeze({
  baseUrl: RELAY_API_BASE,
  model: 'doubao-seedance-2-0-mini-260615',
  apiKey: '',
  resolution: '720p',
});

export const IMAGE_DEFAULTS: Readonly<ImageForm> = Object.freeze({
  baseUrl: RELAY_API_BASE,
  model: 'gpt-image-2.5',
  apiKey: '',
});

/** The component folder's own name inside the folder the user picks. */
export const VIDEO_FOLDER = 'corvane-video';

/** The most model buttons a picker shows. */
export const PICKER_LIMIT = 100;

export const HIDDEN_TOKEN = '[已隐藏令牌]';

const textOr = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback);

/** The video form as the status describes it; the key is never sent back, so it starts empty. */
export function videoFormOf(status: VideoMcpStatus): VideoForm {
  return {
    baseUrl: textOr(status.baseUrl, VIDEO_DEFAULTS.baseUrl),
    model: textOr(status.model, VIDEO_DEFAULTS.model),
    apiKey: '',
    resolution: textOr(status.resolution, VIDEO_DEFAULTS.resolution),
  };
}

export function imageFormOf(status: ImageMcpStatus): ImageForm {
  return {
    baseUrl: textOr(status.baseUrl, IMAGE_DEFAULTS.baseUrl),
    model: textOr(status.model, IMAGE_DEFAULTS.model),
    apiKey: '',
  };
}

/** The location field's text for a status: its folder, or nothing. */
export const statusLocation = (status: VideoMcpStatus | null): string =>
  status && typeof status.installDirectory === 'string' ? status.installDirectory : '';

/**
 * The component folder for a folder the user picked: the pick itself when it already is a
 * `corvane-video` folder, else that subfolder of it.
 */
export function locationForPick(picked: string): string {
  const trimmed = picked.replace(/[\\/]+$/, '');
  const last = trimmed.split(/[\\/]/).pop() ?? '';
  return last.toLowerCase() === VIDEO_FOLDER ? trimmed : `${trimmed}/${VIDEO_FOLDER}`;
}

export const locationChanged = (chosen: string, status: VideoMcpStatus | null): boolean =>
  normalizePath(chosen) !== normalizePath(statusLocation(status));

/** The built-in component is newer than the installed one. */
export const upgradeOffered = (status: VideoMcpStatus | null): boolean =>
  !!status && status.installed === true && compareToolVersions(status.bundledVersion, status.installedVersion) === 1;

export function filterModels(models: readonly string[] | null, search: string): string[] {
  if (!models) return [];
  const wanted = search.toLowerCase();
  return wanted ? models.filter((m) => m.toLowerCase().includes(wanted)) : [...models];
}

/**
 * Both components live in one configuration file: a write of one that was sent with `sent`
 * and answered with `answered` moves the other one's revision along when it held `sent`.
 */
export function handOverRevision<S extends { revision: string }>(other: S | null, sent: string, answered: string): S | null {
  if (!other || other.revision !== sent) return other;
  return { ...other, revision: answered };
}

// OpenAI-style secret keys.
const SECRET_KEY_RUN = /sk-[A-Za-z0-9_-]+/g;

/** An error text with the typed keys and anything that looks like a secret key hidden. */
export function maskSecrets(text: string, typedKeys: readonly string[]): string {
  let out = text;
  for (const key of typedKeys) {
    if (key) out = out.split(key).join(HIDDEN_TOKEN);
  }
  return out.replace(SECRET_KEY_RUN, HIDDEN_TOKEN);
}
