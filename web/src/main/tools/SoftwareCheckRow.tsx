import { RefreshCw } from 'lucide-react';
import type { ReleaseWatchState } from './watch';

export function SoftwareCheckRow({ updates, onRefresh }: { updates: ReleaseWatchState; onRefresh?: () => void }) {
  let status: string | null = null;
  if (updates.error) status = updates.error;
  else if (updates.checking) status = '正在读取已发布版本';
  else if (updates.checkedAt)
    status = `已检查 · ${updates.checkedAt.toLocaleTimeString('zh-CN')}，有新版本时显示更新按钮`;
  return (
    <div className="software-check-row">
      <button
        type="button"
        className="btn btn-ghost"
        disabled={updates.checking}
        onClick={() => (onRefresh ? onRefresh() : updates.refresh())}
      >
        <RefreshCw size={15} className={updates.checking ? 'spin' : ''} aria-hidden="true" />
        {updates.checking ? '检查中…' : '检查软件更新'}
      </button>
      {status !== null && <span className={updates.error ? 'software-check-error' : 'software-check-status'}>{status}</span>}
    </div>
  );
}
