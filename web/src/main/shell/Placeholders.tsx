import { BrandMark } from '../../shared/BrandMark';

export function LoadingView() {
  return (
    <div className="loading-view">
      <BrandMark size={64} />
      <p>正在恢复模型配置…</p>
    </div>
  );
}
