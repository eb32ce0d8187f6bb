import { Construction } from 'lucide-react';
import { BrandMark } from '../../shared/BrandMark';
import { PAGE_LABELS } from './pages';

/** A screen that has not been built yet says so. */
export function PendingScreen({ pageKey }: { pageKey: string }) {
  const label = PAGE_LABELS[pageKey] ?? '客服对话';
  return (
    <section className="screen pending-screen">
      <header className="screen-head">
        <div>
          <span className="kicker">COMING SOON</span>
          <h1>{label}</h1>
        </div>
      </header>
      <div className="panel pending-panel">
        <Construction size={22} aria-hidden="true" />
        <p>「{label}」页面正在建设中，暂未开放。</p>
      </div>
    </section>
  );
}

export function LoadingView() {
  return (
    <div className="loading-view">
      <BrandMark size={64} />
      <p>正在恢复模型配置…</p>
    </div>
  );
}
