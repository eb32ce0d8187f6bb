// Pieces the console's sections share: error and notice bars, the refresh button, a modal box
// and the foot of a settings dialog, and one load at a time.
import { Check, RefreshCw, TriangleAlert } from 'lucide-react';
import { type DependencyList, type FormEvent, type ReactNode, useEffect, useRef, useState } from 'react';
import { useModalKeys } from '../shared/modal_focus';
import { isAbort } from './api';
import { useLatest } from './useTick';

export function ErrorBar({ children }: { children: ReactNode }) {
  return (
    <div className="error-bar" role="alert">
      <TriangleAlert size={15} aria-hidden="true" />
      {children}
    </div>
  );
}

export function NoticeBar({ children }: { children: ReactNode }) {
  return (
    <div className="notice-bar" role="status">
      <Check size={15} aria-hidden="true" />
      {children}
    </div>
  );
}

export function RefreshButton({ loading, idle, busy, onClick, disabled }: { loading: boolean; idle: string; busy?: string; onClick(): void; disabled?: boolean }) {
  return (
    <button type="button" disabled={disabled} onClick={onClick}>
      <RefreshCw size={14} className={loading ? 'spin' : undefined} aria-hidden="true" />
      {loading && busy ? busy : idle}
    </button>
  );
}

/**
 * A modal box (a settings form, or a plain box with `onSubmit` left out): it takes the focus and
 * keeps Tab inside; Escape calls `onEscape` when one is given.
 */
export function ModalBox({
  className,
  label,
  labelledBy,
  onEscape,
  onSubmit,
  children,
}: {
  className: string;
  label?: string;
  labelledBy?: string;
  onEscape: (() => void) | null;
  onSubmit?: () => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLFormElement & HTMLDivElement>(null);
  useModalKeys(box, onEscape);
  const common = { ref: box, className, role: 'dialog', 'aria-modal': true, 'aria-label': label, 'aria-labelledby': labelledBy, tabIndex: -1 };
  if (!onSubmit) return <div {...common}>{children}</div>;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };
  return (
    <form {...common} onSubmit={submit}>
      {children}
    </form>
  );
}

/** The error line and the buttons of a settings dialog (its box closes on Escape unless it is saving). */
export function DialogFoot({ error, saving, save, onClose }: { error: string; saving: boolean; save: string; onClose(): void }) {
  return (
    <>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="modal-actions">
        <button type="button" disabled={saving} onClick={onClose}>
          取消
        </button>
        <button type="submit" className="primary" disabled={saving}>
          {saving ? '保存中…' : save}
        </button>
      </div>
    </>
  );
}

/**
 * Loads whenever `deps` change: a newer load, or closing the section, abandons the one before
 * and discards what it brings. A failed load keeps the last answer and sets the error text.
 */
export function useLoad<T>(run: (signal: AbortSignal) => Promise<T>, failure: (err: unknown) => string, deps: DependencyList) {
  const [answer, setAnswer] = useState<T | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const begin = useLatest();
  useEffect(() => {
    const { signal, latest } = begin();
    setLoading(true);
    setError('');
    run(signal).then(
      (a) => latest() && setAnswer(a),
      (err) => latest() && !isAbort(err) && setError(failure(err)),
    ).finally(() => latest() && setLoading(false));
    // The caller names what a load depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return { answer, setAnswer, loading, error, setError };
}
