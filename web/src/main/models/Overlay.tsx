import { useRef, type ReactNode, type RefObject } from 'react';
import { focusablesIn, useModalKeys } from '../../shared/modal_focus';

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

  useModalKeys(dialog, () => closeRef.current(), {
    initialFocus: (root) =>
      initialFocus?.current ?? focusablesIn(root).find((el) => el.matches('input:not([type=checkbox]), textarea')),
  });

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
      <div ref={dialog} className={className} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}
