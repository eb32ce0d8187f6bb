import { useEffect, useRef, type RefObject } from 'react';

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), summary, a[href], [tabindex]:not([tabindex="-1"])';

/**
 * Whether `el` can take the focus where it stands: laid out and not hidden, not inert, not in a
 * disabled fieldset (but for its first legend), and not in the closed part of a `<details>`,
 * where only the summary shows (WebKit still gives the hidden content client rects, but
 * `focus()` does nothing there).
 */
function canTakeFocus(el: HTMLElement): boolean {
  if (el.getClientRects().length === 0 || el.closest('[inert]')) return false;
  const style = el.ownerDocument.defaultView?.getComputedStyle(el);
  if (style && (style.visibility === 'hidden' || style.visibility === 'collapse')) return false;
  for (let at: HTMLElement | null = el; at; at = at.parentElement) {
    const parent: HTMLElement | null = at.parentElement;
    if (parent instanceof HTMLDetailsElement && !parent.open && !(at.tagName === 'SUMMARY' && parent.querySelector(':scope > summary') === at)) {
      return false;
    }
    if (parent instanceof HTMLFieldSetElement && parent.disabled && 'disabled' in el) {
      const legend: Element | null = parent.querySelector(':scope > legend');
      if (!(legend && at === legend)) return false;
    }
  }
  return true;
}

/** The dialog's visible, enabled places that take the focus, in document order. */
export function focusablesIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(canTakeFocus);
}

// The keys a dialog listens for by every name a web view may give them: WebKitGTK reports
// Shift+Tab (the ISO_Left_Tab key) with the key "Unidentified", but with the Tab key's code.
const KEYS = {
  Tab: { code: 'Tab', keyCode: 9 },
  Escape: { code: 'Escape', keyCode: 27 },
} as const;

export function isKey(e: Pick<KeyboardEvent, 'key' | 'code' | 'keyCode'>, name: keyof typeof KEYS): boolean {
  return e.key === name || e.code === KEYS[name].code || e.keyCode === KEYS[name].keyCode;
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
  let next = backwards ? (at <= 0 ? places.length - 1 : at - 1) : at < 0 || at === places.length - 1 ? 0 : at + 1;
  // A place that still refuses the focus is passed over, so Tab never stalls on it.
  for (let tries = 0; tries < places.length; ++tries) {
    places[next].focus();
    if (document.activeElement === places[next]) return;
    next = backwards ? (next <= 0 ? places.length - 1 : next - 1) : next === places.length - 1 ? 0 : next + 1;
  }
}

// The modals shown, the newest last: only the newest one hears the keys.
const shown: object[] = [];

/**
 * The one focus trap of the program's modal dialogs, while the dialog is shown. When it opens
 * the focus goes to `initialFocus()` (by default the first place that takes the focus, else the
 * dialog itself, which needs tabIndex -1); when it closes, back to where it was. Keys are heard
 * on the whole document, so that a focus outside the dialog (after a press on the backdrop)
 * still counts: Tab and Shift+Tab keep the focus inside `root`, Escape calls `onEscape` when one
 * is given (none: Escape does nothing). A dialog opened over another one takes the keys until
 * it closes.
 */
export function useModalKeys(
  root: RefObject<HTMLElement | null>,
  onEscape: (() => void) | null,
  { initialFocus }: { initialFocus?: (root: HTMLElement) => HTMLElement | null | undefined } = {},
): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  const first = useRef(initialFocus);
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (first.current?.(el) ?? focusablesIn(el)[0] ?? el).focus();
    return () => {
      // Closed: the focus goes back where it was, unless something else has taken it since.
      const now = document.activeElement;
      if (before?.isConnected && (!now || now === document.body || el.contains(now))) before.focus();
    };
    // Only when the dialog opens and closes.
  }, []);
  useEffect(() => {
    const me = {};
    shown.push(me);
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.defaultPrevented || shown[shown.length - 1] !== me) return;
      if (isKey(e, 'Escape')) {
        if (!escape.current) return;
        e.preventDefault();
        escape.current();
        return;
      }
      if (!isKey(e, 'Tab') || !root.current) return;
      e.preventDefault();
      cycleFocus(root.current, e.shiftKey);
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      shown.splice(shown.indexOf(me), 1);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [root]);
}
