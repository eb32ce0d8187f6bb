import { useEffect, useRef, type ReactNode, type RefObject } from 'react';
import { cycleFocus, focusablesIn } from '../../shared/modal_focus';

interface Props {
  label: string;
  className: string;
  onClose: () => void;
  /** Takes the focus when the dialog opens; else the first field, else the first focusable place. */
  initialFocus?: RefObject<HTMLElement | null>;
  children: ReactNode;
}

/**
 * A modal dialog over a backdrop: the focus starts inside and Tab cycles within it; Escape and
 * a press that starts and ends on the backdrop ask to close.
 */
export function Overlay({ label, className, onClose, initialFocus, children }: Props) {
  const dialog = useRef<HTMLDivElement>(null);
  const pressedOnBackdrop = useRef(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const root = dialog.current;
    if (!root) return;
    const first =
      initialFocus?.current ??
      focusablesIn(root).find((el) => el.matches('input:not([type=checkbox]), textarea')) ??
      focusablesIn(root)[0];
    first?.focus();
    // Only when the dialog opens.
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      closeRef.current();
      return;
    }
    if (e.key !== 'Tab' || !dialog.current || focusablesIn(dialog.current).length === 0) return;
    e.preventDefault();
    cycleFocus(dialog.current, e.shiftKey);
  };

  return (
    <div
      className="modal-backdrop models-backdrop"
      onMouseDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (pressedOnBackdrop.current && e.target === e.currentTarget) closeRef.current();
        pressedOnBackdrop.current = false;
      }}
    >
      <div ref={dialog} className={className} role="dialog" aria-modal="true" aria-label={label} onKeyDown={onKeyDown}>
        {children}
      </div>
    </div>
  );
}
