// The proxy repair screen's reading of the back end's answers and its derived values.
import type { ProxyActionResult, ProxyBackup, ProxyItem, ProxyScan } from '../../shared/answers';
import { failureText } from '../../shared/failure';

export type ProxyMode = 'clean' | 'restore';
export type ProxyBusy = 'inspect' | ProxyMode | null;

export type ProxyOutcome = ProxyActionResult & { mode: ProxyMode };

const isObject = (value: unknown): value is Record<string, unknown> =>
  !!value && typeof value === 'object' && !Array.isArray(value);

/** An inspection answer the screen can use, or null (no scan id, or items that are no list). */
export function readScan(answer: unknown): ProxyScan | null {
  if (!isObject(answer)) return null;
  if (typeof answer.scanId !== 'string' || !answer.scanId || !Array.isArray(answer.items)) return null;
  return answer as unknown as ProxyScan;
}

/** The backup a scan names, or null when it names none. */
export function scanBackup(scan: ProxyScan): ProxyBackup | null {
  const b = scan.backup;
  if (!isObject(b) || typeof b.id !== 'string' || !b.id) return null;
  return { id: b.id, createdAt: typeof b.createdAt === 'string' ? b.createdAt : '' };
}

/** The ids ticked at first: items that can be cleaned and are selected by default. */
export const defaultSelection = (scan: ProxyScan): string[] =>
  scan.items.filter((i) => i && i.canClean === true && i.defaultSelected === true).map((i) => i.id);

/** The items, in scan order, that can be cleaned and are ticked. */
export function chosenItems(items: readonly ProxyItem[], selection: readonly string[]): ProxyItem[] {
  const ticked = new Set(selection);
  return items.filter((i) => i && i.canClean === true && ticked.has(i.id));
}

/** One count per category, in the order of each category's first item. */
export function categoryCounts(items: readonly ProxyItem[]): { category: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const item of items) {
    const key = String(item?.category ?? '');
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts].map(([category, count]) => ({ category, count }));
}

/** A clean-up or restore answer the screen can show, or null. */
export function readActionResult(answer: unknown): ProxyActionResult | null {
  if (!isObject(answer) || !Array.isArray(answer.results)) return null;
  return answer as unknown as ProxyActionResult;
}

/** The backup known after an action's answer: the answer's, else the earlier one. */
export function backupAfter(result: ProxyActionResult, known: ProxyBackup | null): ProxyBackup | null {
  if (typeof result.backupId !== 'string' || !result.backupId) return known;
  const createdAt = typeof result.backupCreatedAt === 'string' && result.backupCreatedAt ? result.backupCreatedAt : known?.createdAt ?? '';
  return { id: result.backupId, createdAt };
}

/** Runs of two or more full stops (each perhaps followed by white space) read as one. */
export const collapseStops = (text: string): string => text.replace(/(?:。\s*){2,}/g, '。');

/** The sentence a failed clean-up or restore shows. */
export const actionFailureText = (failure: unknown): string => collapseStops(failureText(failure, '操作失败，请重新检测'));

const STATUS_WORDS: Record<string, string> = {
  success: '已完成',
  failed: '未完成',
  skipped: '已跳过',
  manual: '需手动',
};

export const statusWord = (status: unknown): string =>
  (typeof status === 'string' && Object.hasOwn(STATUS_WORDS, status) ? STATUS_WORDS[status] : undefined) ?? '待确认';

/** The status line's text, the first that applies. */
export function statusLine(state: {
  error: string;
  busy: ProxyBusy;
  scan: ProxyScan | null;
  outcome: ProxyOutcome | null;
}): string {
  if (state.error) return state.error;
  if (state.busy === 'inspect') return '正在检测，不修改设置…';
  if (state.busy === 'clean') return '正在请求管理员授权并清理…';
  if (state.busy === 'restore') return '正在请求管理员授权并还原…';
  if (state.scan) return '检测完成。核对勾选项目后，点击“一键清理”。';
  if (state.outcome) return String(state.outcome.message ?? '');
  return '检测结果有效期为10分钟，清理后需重新检测。';
}
