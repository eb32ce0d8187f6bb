import { Construction, FolderOpen } from 'lucide-react';
import { BrandMark } from '../../shared/BrandMark';
import { PAGE_LABELS } from './pages';
import { useShell } from './shell_context';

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

function InstallRootLine() {
  const { installRoot } = useShell();
  return (
    <p className="install-root-line" data-testid="install-root">
      <FolderOpen size={16} aria-hidden="true" />
      {installRoot ? `软件安装目录：${installRoot}` : '尚未选择软件安装目录'}
    </p>
  );
}

export function DashboardPlaceholder() {
  return (
    <section className="screen pending-screen">
      <header className="screen-head">
        <div>
          <span className="kicker">OVERVIEW</span>
          <h1>首页</h1>
        </div>
      </header>
      <div className="panel pending-panel">
        <Construction size={22} aria-hidden="true" />
        <p>「首页」页面正在建设中，暂未开放。</p>
      </div>
      <div className="panel">
        <InstallRootLine />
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
