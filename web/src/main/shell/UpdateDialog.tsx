import { X } from 'lucide-react';
import type { UpdateManifest } from './update_check';

/** Shows the update manifest; downloading comes with the full self-update dialog. */
export function UpdateDialog({ manifest, onClose }: { manifest: UpdateManifest; onClose: () => void }) {
  const upToDate = !!manifest.upToDate;
  return (
    <div className="modal-backdrop update-backdrop">
      <div className="update-modal" role="dialog" aria-modal="true" aria-label={upToDate ? '已经是最新版本' : '发现新版本'}>
        <button type="button" className="modal-close" aria-label="关闭" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
        <h2>{upToDate ? '已经是最新版本' : '发现新版本'}</h2>
        <p>{manifest.notes || '包含功能改进与问题修复。'}</p>
        <p className="version-compare">
          当前版本 <b>v{manifest.currentVersion || '未知'}</b> → 最新版本 <b>v{manifest.version}</b>
        </p>
        <button type="button" className="text-btn update-later" onClick={onClose}>
          {upToDate ? '知道了' : '稍后再说'}
        </button>
      </div>
    </div>
  );
}
