// Times and dates as the console shows them. Days of the maker's service are Beijing days.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const BEIJING = 'Asia/Shanghai';

/** "刚刚", "N 分钟前", "N 小时前", else the local month and day; unparsable text unchanged. */
export function relativeTime(text: unknown, now = Date.now()): string {
  if (typeof text !== 'string' || !text) return '';
  const t = Date.parse(text);
  if (Number.isNaN(t)) return text;
  const diff = now - t;
  if (diff < MINUTE) return '刚刚';
  if (diff < HOUR) return `${Math.floor(diff / MINUTE)} 分钟前`;
  if (diff < DAY) return `${Math.floor(diff / HOUR)} 小时前`;
  return new Date(t).toLocaleDateString('zh-CN', { month: '2-digit', day: '2-digit' });
}

/** Today's Beijing date as YYYY-MM-DD. */
export const beijingToday = (now = Date.now()): string => new Date(now + 8 * HOUR).toISOString().slice(0, 10);

/** A YYYY-MM-DD date moved by whole days (on UTC midnights). */
export function addDays(day: string, n: number): string {
  return new Date(Date.parse(`${day}T00:00:00Z`) + n * DAY).toISOString().slice(0, 10);
}

/** Whole days from `a` to `b` (both YYYY-MM-DD). */
export const daysBetween = (a: string, b: string): number => Math.round((Date.parse(`${b}T00:00:00Z`) - Date.parse(`${a}T00:00:00Z`)) / DAY);

export const isDay = (v: string): boolean => /^\d{4}-\d{2}-\d{2}$/.test(v) && !Number.isNaN(Date.parse(`${v}T00:00:00Z`));

const parsed = (text: unknown): Date | null => {
  if (typeof text !== 'string' && typeof text !== 'number') return null;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
};

/** Local date and time in the zh-CN form; empty for a missing or unparsable time. */
export function localDateTime(text: unknown): string {
  const d = parsed(text);
  return d ? d.toLocaleString('zh-CN') : '';
}

/** A Beijing date and time in the zh-CN form, two-digit parts, 24-hour clock. */
export function beijingDateTime(text: unknown, seconds = true): string {
  const d = parsed(text);
  if (!d) return '';
  return d.toLocaleString('zh-CN', {
    timeZone: BEIJING,
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    ...(seconds ? { second: '2-digit' } : {}),
    hourCycle: 'h23',
  });
}

/** The Beijing time of day (hours and minutes, 24-hour). */
export function beijingClock(text: unknown): string {
  const d = parsed(text);
  return d ? d.toLocaleTimeString('zh-CN', { timeZone: BEIJING, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }) : '';
}

/** Beijing date and time in two parts (date, time), for tables. */
export function beijingParts(text: unknown): { date: string; time: string } | null {
  const d = parsed(text);
  if (!d) return null;
  return {
    date: d.toLocaleDateString('zh-CN', { timeZone: BEIJING, year: 'numeric', month: '2-digit', day: '2-digit' }),
    time: d.toLocaleTimeString('zh-CN', { timeZone: BEIJING, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }),
  };
}
