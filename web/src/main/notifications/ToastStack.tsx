import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { CircleAlert, CircleCheck, X } from 'lucide-react';
import { TOAST_LIFETIME_MS, type Toast, type ToastStore } from './toasts';

function ToastItem({ toast, onClose }: { toast: Toast; onClose: () => void }) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hovered = useRef(false);
  const focused = useRef(false);
  const lifetime = toast.type === 'error' ? TOAST_LIFETIME_MS.error : TOAST_LIFETIME_MS.success;

  const stop = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const start = () => {
    stop();
    if (!hovered.current && !focused.current) timer.current = setTimeout(onClose, lifetime);
  };

  useEffect(() => {
    start();
    return stop;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const isError = toast.type === 'error';
  return (
    <div
      className={`toast toast-${toast.type}`}
      role={isError ? 'alert' : 'status'}
      aria-atomic="true"
      onMouseEnter={() => {
        hovered.current = true;
        stop();
      }}
      onMouseLeave={() => {
        hovered.current = false;
        start();
      }}
      onFocus={() => {
        focused.current = true;
        stop();
      }}
      onBlur={(e) => {
        if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
        focused.current = false;
        start();
      }}
    >
      {isError ? <CircleAlert size={18} aria-hidden="true" /> : <CircleCheck size={18} aria-hidden="true" />}
      <div className="toast-body">
        <strong>{toast.title}</strong>
        {toast.reason && <span>{toast.reason}</span>}
      </div>
      <button type="button" className="toast-close" aria-label={`关闭提示：${toast.title}`} onClick={onClose}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export function ToastStack({ store }: { store: ToastStore }) {
  return createPortal(
    <section className="toast-stack" aria-label="操作结果提示">
      {store.items.map((t) => (
        <ToastItem key={t.id} toast={t} onClose={() => store.dismiss(t.id)} />
      ))}
    </section>,
    document.body,
  );
}
