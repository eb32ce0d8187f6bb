// The skills screen's small rules: where a chosen folder lies, whether a native drop landed on
// the drop zone, and how answers read.
import { failureText } from '../../shared/failure';

export const BUILTIN_SKILL_COUNT = 17;

/** What the result panel shows: an import's answer, or a failure the screen built. */
export interface SkillsResult {
  ok: boolean;
  message: string;
  target?: string;
  imported?: string[];
}

export interface SkillsStatus {
  installed: boolean;
  count: number;
}

export const NO_DESKTOP_TEXT = '请在桌面版中使用 Skills 导入。';

export function readStatus(answer: unknown): SkillsStatus {
  const a = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  const count = typeof a.count === 'number' && Number.isFinite(a.count) ? a.count : 0;
  return { installed: Boolean(a.installed), count };
}

/** The answer of `import_skills` as the panel shows it. */
export function readImportAnswer(answer: unknown): SkillsResult {
  const a = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  const result: SkillsResult = { ok: a.ok === true, message: typeof a.message === 'string' ? a.message : '' };
  if (typeof a.target === 'string' && a.target) result.target = a.target;
  if (Array.isArray(a.imported)) result.imported = a.imported.filter((n): n is string => typeof n === 'string');
  return result;
}

export const importFailure = (error: unknown): SkillsResult => ({ ok: false, message: failureText(error, '导入失败') });

export const listenFailure = (error: unknown): SkillsResult => ({
  ok: false,
  message: `无法启用文件夹拖入：${failureText(error)}`,
});

/**
 * The folder a browser folder chooser picked, from its first file: the file's full path with its
 * path relative to the chosen folder cut off the end, followed by that relative path's first
 * segment. Separators become backslashes.
 */
export function chosenFolder(fullPath: string, relativePath: string): string {
  const full = fullPath.replace(/\//g, '\\');
  const relative = relativePath.replace(/\//g, '\\');
  // A full path that does not end in the relative one tells nothing about the folder's place.
  const base = full.endsWith(relative) ? full.slice(0, full.length - relative.length) : '';
  const first = relative.split('\\').find((s) => s !== '') ?? '';
  return base + first;
}

export interface DragPosition {
  x: number;
  y: number;
}

/** The pointer position of a native drag event, when it carries one. */
export function dragPosition(payload: unknown): DragPosition | null {
  const p = payload && typeof payload === 'object' ? (payload as { position?: unknown }).position : undefined;
  if (!p || typeof p !== 'object') return null;
  const { x, y } = p as { x?: unknown; y?: unknown };
  return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Whether a position in physical pixels lies on the zone (CSS pixels, edges included) once
 * divided by the device pixel ratio (1 when the page reports none).
 */
export function withinZone(position: DragPosition | null, zone: Box | null, ratio: number | undefined): boolean {
  if (!position || !zone) return false;
  const r = ratio && Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  const x = position.x / r;
  const y = position.y / r;
  // A position on an edge may come back a rounding step off it after the division.
  const e = 1e-6;
  return x >= zone.left - e && x <= zone.right + e && y >= zone.top - e && y <= zone.bottom + e;
}

export function dragPaths(payload: unknown): string[] {
  const p = payload && typeof payload === 'object' ? (payload as { paths?: unknown }).paths : undefined;
  return Array.isArray(p) ? p.filter((s): s is string => typeof s === 'string' && s !== '') : [];
}

export function dragType(payload: unknown): string {
  const t = payload && typeof payload === 'object' ? (payload as { type?: unknown }).type : undefined;
  return typeof t === 'string' ? t : '';
}
