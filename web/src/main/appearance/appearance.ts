// Accent, background and text size of the main page: stored in local storage and applied to the
// root element's data-* attributes before anything is drawn.

export interface Accent {
  id: string;
  name: string;
  accent: string;
}

export const ACCENTS: Accent[] = [
  { id: 'glacier', name: '冰川蓝', accent: '#61b6dc' },
  { id: 'indigo', name: '靛青', accent: '#6679d8' },
  { id: 'violet', name: '紫罗兰', accent: '#9a72cf' },
  { id: 'rose', name: '玫瑰', accent: '#c76f89' },
  { id: 'amber', name: '琥珀橙', accent: '#d9914e' },
  { id: 'teal', name: '青瓷', accent: '#4ca7a5' },
];

export const BACKGROUNDS = [
  { id: 'white', label: '纯白' },
  { id: 'mist', label: '浅灰' },
] as const;

export const FONT_LEVELS = [
  { level: '1', label: '特小', zoom: 0.88 },
  { level: '2', label: '较小', zoom: 0.95 },
  { level: '3', label: '标准', zoom: 1 },
  { level: '4', label: '较大', zoom: 1.12 },
  { level: '5', label: '特大', zoom: 1.25 },
] as const;

export const ACCENT_KEY = 'corvane-accent';
export const BACKGROUND_KEY = 'corvane-background';
export const FONT_LEVEL_KEY = 'corvane-font-level';

export const normaliseAccent = (value: unknown): string =>
  ACCENTS.some((a) => a.id === value) ? (value as string) : 'glacier';

export const normaliseBackground = (value: unknown): 'white' | 'mist' => (value === 'mist' ? 'mist' : 'white');

export const normaliseFontLevel = (value: unknown): string =>
  FONT_LEVELS.some((f) => f.level === value) ? (value as string) : '3';

export const zoomFor = (level: string): number =>
  FONT_LEVELS.find((f) => f.level === level)?.zoom ?? 1;

/** The page-side zoom operation; null outside the program. */
export type ZoomSetter = ((factor: number) => Promise<unknown>) | null;

export function applyAccent(id: string, root: HTMLElement = document.documentElement): void {
  root.dataset.accent = normaliseAccent(id);
}

export function applyBackground(id: string, root: HTMLElement = document.documentElement): void {
  root.dataset.background = normaliseBackground(id);
}

/**
 * Sets data-font and zooms: inside the program through the web view's own zoom (falling back to
 * the style sheet's zoom when that is refused), elsewhere through the style sheet at once.
 */
export function applyFontLevel(
  level: string,
  setZoom: ZoomSetter,
  root: HTMLElement = document.documentElement,
): Promise<void> {
  const lvl = normaliseFontLevel(level);
  root.dataset.font = lvl;
  root.style.setProperty('--font-zoom', String(zoomFor(lvl)));
  if (!setZoom) {
    root.dataset.fontEngine = 'css';
    return Promise.resolve();
  }
  root.dataset.fontEngine = 'native';
  let pending: Promise<unknown>;
  try {
    pending = Promise.resolve(setZoom(zoomFor(lvl)));
  } catch (err) {
    pending = Promise.reject(err);
  }
  return pending.then(
    () => undefined,
    () => {
      if (root.dataset.font === lvl) root.dataset.fontEngine = 'css';
    },
  );
}

/** Applies the stored choices; called once at script start, before the first render. */
export function applyStoredAppearance(
  setZoom: ZoomSetter,
  storage: Storage = localStorage,
  root: HTMLElement = document.documentElement,
): Promise<void> {
  applyAccent(storage.getItem(ACCENT_KEY) ?? '', root);
  applyBackground(storage.getItem(BACKGROUND_KEY) ?? '', root);
  return applyFontLevel(storage.getItem(FONT_LEVEL_KEY) ?? '', setZoom, root);
}

export function zoomSetterFrom(
  invoke: ((cmd: string, args: Record<string, unknown>) => Promise<unknown>) | null,
): ZoomSetter {
  if (!invoke) return null;
  return (value: number) => invoke('plugin:webview|set_webview_zoom', { value });
}
