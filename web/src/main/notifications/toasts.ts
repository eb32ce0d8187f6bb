import { useCallback, useMemo, useRef, useState } from 'react';
import { errorToastTitle, humanizeReason } from './humanize';

export type ToastType = 'success' | 'error';

export interface Toast {
  id: number;
  type: ToastType;
  title: string;
  reason?: string;
}

/** At most three toasts: a new one keeps only the two newest earlier ones. */
export function addToast(items: Toast[], toast: Toast): Toast[] {
  return [...items.slice(-2), toast];
}

export function removeToast(items: Toast[], id: number): Toast[] {
  return items.some((t) => t.id === id) ? items.filter((t) => t.id !== id) : items;
}

/** How long a toast stays after it was shown (or after the pointer or focus left it). */
export const TOAST_LIFETIME_MS = { error: 10_000, success: 4_200 } as const;

export interface ToastStore {
  items: Toast[];
  notify: (type: ToastType, title: string, reason?: string) => number;
  dismiss: (id: number) => void;
  success: (action: string) => number;
  failure: (action: string, failure: unknown) => number;
}

export function useToastStore(): ToastStore {
  const [items, setItems] = useState<Toast[]>([]);
  const next = useRef(1);
  const notify = useCallback((type: ToastType, title: string, reason?: string) => {
    const id = next.current++;
    const toast: Toast = reason === undefined ? { id, type, title } : { id, type, title, reason };
    setItems((prev) => addToast(prev, toast));
    return id;
  }, []);
  const dismiss = useCallback((id: number) => setItems((prev) => removeToast(prev, id)), []);
  const success = useCallback((action: string) => notify('success', `${action}成功`), [notify]);
  const failure = useCallback(
    (action: string, err: unknown) => notify('error', errorToastTitle(action, err), humanizeReason(err)),
    [notify],
  );
  return useMemo(() => ({ items, notify, dismiss, success, failure }), [items, notify, dismiss, success, failure]);
}
