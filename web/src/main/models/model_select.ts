// The rules of the model select control: its entries, type-ahead and where its menu opens.

export interface SelectEntry {
  value: string;
  label: string;
}

export const DEFAULT_PLACEHOLDER = '选择已保存模型';

/** The placeholder entry, the options (duplicates dropped), then a current value not among them. */
export function selectEntries(value: string, options: string[], placeholder = DEFAULT_PLACEHOLDER): SelectEntry[] {
  const values = [...new Set(options.filter((o) => o !== ''))];
  if (value !== '' && !values.includes(value)) values.push(value);
  return [{ value: '', label: placeholder }, ...values.map((v) => ({ value: v, label: v }))];
}

/** Typed characters gather while each follows the last within this time. */
export const TYPE_AHEAD_MS = 700;

export interface TypeAhead {
  text: string;
  at: number;
}

export function typeAhead(previous: TypeAhead | null, char: string, now: number): TypeAhead {
  const text = previous && now - previous.at <= TYPE_AHEAD_MS ? previous.text + char : char;
  return { text, at: now };
}

/** The first entry with a value whose text starts with the typed text, or -1. */
export function typeAheadMatch(entries: SelectEntry[], text: string): number {
  const needle = text.toLowerCase();
  return entries.findIndex((e) => e.value !== '' && e.label.toLowerCase().startsWith(needle));
}

export interface Rect {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

export interface MenuPlace {
  left: number;
  width: number;
  maxHeight: number;
  /** Opening upwards: `bottom` is the distance from the window's bottom edge. */
  up: boolean;
  top?: number;
  bottom?: number;
}

/** Beside the button, at least 12 from the window's sides; upwards only when below is short. */
export function menuPlace(button: Rect, winWidth: number, winHeight: number): MenuPlace {
  const width = Math.min(Math.max(button.width, 260), winWidth - 24);
  const left = Math.max(12, Math.min(button.left, winWidth - 12 - width));
  const below = winHeight - button.bottom - 16;
  const above = button.top - 16;
  const up = below < 230 && above > below;
  const maxHeight = Math.min(300, Math.max(72, up ? above : below));
  return up
    ? { left, width, maxHeight, up, bottom: winHeight - button.top + 6 }
    : { left, width, maxHeight, up, top: button.bottom + 6 };
}
