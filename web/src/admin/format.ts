// Numbers as the console writes them (zh-CN digit grouping).

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** A count with grouping; missing counts as 0. */
export const count = (v: unknown): string => (num(v) ?? 0).toLocaleString('zh-CN');

/** A count with grouping, or "—" when missing. */
export const countOrDash = (v: unknown): string => (num(v) === null ? '—' : (v as number).toLocaleString('zh-CN'));

/** An amount with 2 to 4 decimals, or "—" when missing. */
export const amount = (v: unknown): string =>
  num(v) === null ? '—' : (v as number).toLocaleString('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 4 });

/** Cents as yuan with two decimals. */
export const yuan = (cents: unknown): string =>
  ((num(cents) ?? 0) / 100).toLocaleString('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export const isVisible = (): boolean => document.visibilityState !== 'hidden';
