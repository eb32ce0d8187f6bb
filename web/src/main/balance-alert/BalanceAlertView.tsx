import { useEffect, useRef, useState } from 'react';
import { desktopTransport, type Transport } from '../../shared/transport';
import './BalanceAlertView.css';

/** The alert the back end asks this window to show (read_balance_alert). */
export interface BalanceAlertPayload {
  name?: string;
  balance?: number | null;
  threshold?: number;
  preview?: boolean;
}

const READ_FAILED = '无法读取提醒';
const OPEN_FAILED = '打开失败，请从托盘打开首页';

function money(value: unknown): string | null {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(2) : null;
}

function asPayload(value: unknown): BalanceAlertPayload | null {
  return value && typeof value === 'object' ? (value as BalanceAlertPayload) : null;
}

/**
 * The whole content of the small low-balance window: what ran low, and two ways out —
 * close the alert, or open the balance on the main window's home screen.
 */
export function BalanceAlertView({ transport }: { transport?: Transport | null } = {}) {
  const [payload, setPayload] = useState<BalanceAlertPayload | null>(null);
  const [error, setError] = useState('');
  const started = useRef(false);
  const backend = transport === undefined ? desktopTransport(window) : transport;

  useEffect(() => {
    document.body.classList.add('balance-toast-mode');
    if (started.current) return;
    started.current = true;
    if (!backend) return;
    // The main window's font level does not apply to this window.
    backend.invoke('plugin:webview|set_webview_zoom', { value: 1 }).catch(() => undefined);
    backend
      .invoke('read_balance_alert')
      .then((value) => setPayload(asPayload(value)))
      .catch(() => setError(READ_FAILED));
  }, [backend]);

  const dismiss = () => {
    backend?.invoke('dismiss_balance_alert').catch(() => undefined);
  };

  const openHome = () => {
    if (!backend) {
      setError(OPEN_FAILED);
      return;
    }
    backend.invoke('open_balance_home').catch(() => setError(OPEN_FAILED));
  };

  const amount = payload ? money(payload.balance) : null;
  const threshold = money(payload?.threshold) ?? '1.00';

  return (
    <section className="balance-alert" aria-label="余额不足提醒">
      <header className="balance-alert__head">
        <span className="balance-alert__brand">
          Corvane{payload?.preview === true ? ' · 测试提醒' : ''}
        </span>
        <button type="button" className="balance-alert__close" aria-label="关闭提醒" onClick={dismiss}>
          ×
        </button>
      </header>
      <button type="button" className="balance-alert__body" onClick={openHome}>
        <span className="balance-alert__mark" aria-hidden="true">
          !
        </span>
        <span className="balance-alert__text">
          <strong>余额不足，AI 可能无法回复</strong>
          <span className="balance-alert__name">{payload ? (payload.name ?? '') : '正在读取…'}</span>
        </span>
        <span className="balance-alert__amount">{amount === null ? '—' : `¥${amount}`}</span>
      </button>
      <button type="button" className="balance-alert__foot" onClick={openHome}>
        <span>{error || `低于 ¥${threshold} · 点击查看余额并充值`}</span>
        <span className="balance-alert__go">立即处理 ↗</span>
      </button>
    </section>
  );
}
