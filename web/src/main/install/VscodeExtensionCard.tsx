import { desktop } from '../../shared/bridge';
import type { VscodeExtensionState } from './vscode_extension';

export function VscodeExtensionCard({ state }: { state: VscodeExtensionState }) {
  const bridge = desktop();
  const off = state.busy !== null || !bridge;
  return (
    <article className="tool-card vscode-card">
      <div className="tool-icon tool-icon-blue" aria-hidden="true">
        <span className="tool-glyph">⌁</span>
      </div>
      <div className="tool-text">
        <h3>VS Code 扩展</h3>
        <p className="vscode-status">{bridge ? state.status : '仅桌面版可用'}</p>
      </div>
      <div className="tool-actions">
        <button type="button" className="btn" disabled={off} onClick={() => void state.install()}>
          {state.busy === 'install' ? '配置中…' : '配置'}
        </button>
        <button type="button" className="btn btn-ghost" disabled={off} onClick={() => void state.uninstall()}>
          {state.busy === 'uninstall' ? '卸载中…' : '卸载'}
        </button>
      </div>
    </article>
  );
}
