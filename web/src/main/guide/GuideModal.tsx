import { useRef, type ReactNode } from 'react';
import { useModalKeys } from '../../shared/modal_focus';

/**
 * A modal over a dimmed backdrop: it takes the focus and keeps Tab inside. It closes on Escape
 * and on a press that both starts and ends on the backdrop itself, so a drag out of the dialog
 * (text selection, a scroll bar) keeps it open.
 */
export function GuideModal({
  title,
  className,
  onClose,
  children,
}: {
  title: string;
  className: string;
  onClose: () => void;
  children: ReactNode;
}) {
  const pressedOnBackdrop = useRef(false);
  const dialog = useRef<HTMLDivElement>(null);
  useModalKeys(dialog, onClose);
  return (
    <div
      className="modal-backdrop guide-modal-backdrop"
      onMouseDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (pressedOnBackdrop.current && e.target === e.currentTarget) onClose();
        pressedOnBackdrop.current = false;
      }}
    >
      <div ref={dialog} className={`guide-modal ${className}`} role="dialog" aria-modal="true" aria-label={title} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}
