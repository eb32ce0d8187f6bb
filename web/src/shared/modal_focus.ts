import { useEffect, useRef, type RefObject } from 'react';

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), summary, a[href], [tabindex]:not([tabindex="-1"])';

/** The dialog's visible, enabled places that take the focus, in document order. */
export function focusablesIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.getClientRects().length > 0 && !el.closest('[inert]'),
  );
}

/**
 * Tab inside a modal dialog: the focus moves to the next place (the previous one backwards) and
 * wraps around at the ends; from outside the dialog it enters at the first (the last) place,
 * and a dialog with no such place keeps the focus on itself.
 */
export function cycleFocus(root: HTMLElement, backwards: boolean): void {
  const places = focusablesIn(root);
  if (places.length === 0) {
    root.focus();
    return;
  }
  const at = places.indexOf(document.activeElement as HTMLElement);
  const next = backwards ? (at <= 0 ? places.length - 1 : at - 1) : at < 0 || at === places.length - 1 ? 0 : at + 1;
  places[next].focus();
}

/**
 * Keys of a modal dialog while it is shown, heard on the whole document so that a focus
 * outside the dialog (after a press on the backdrop) still counts: Tab keeps the focus inside
 * `root` when `trapTab` is set, Escape calls `onEscape` when one is given (none: Escape does nothing).
 */
export function useModalKeys(
  root: RefObject<HTMLElement | null>,
  onEscape: (() => void) | null,
  { trapTab = true }: { trapTab?: boolean } = {},
): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (e.key === 'Escape') {
        if (!escape.current) return;
        e.preventDefault();
        escape.current();
        return;
      }
      if (e.key !== 'Tab' || !trapTab || !root.current) return;
      e.preventDefault();
      cycleFocus(root.current, e.shiftKey);
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [root, trapTab]);
}
