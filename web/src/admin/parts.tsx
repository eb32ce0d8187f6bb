// Pieces the console's sections share: error and notice bars, the refresh button, the foot of
// a settings dialog, and one load at a time.
import { Check, RefreshCw, TriangleAlert } from 'lucide-react';
import { type DependencyList, type ReactNode, useEffect, useState } from 'react';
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

/** The error line and the buttons of a settings dialog; Escape closes it unless it is saving. */
export function DialogFoot({ error, saving, save, onClose }: { error: string; saving: boolean; save: string; onClose(): void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !saving) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [saving, onClose]);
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
