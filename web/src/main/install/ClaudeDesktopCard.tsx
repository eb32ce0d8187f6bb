import { desktop as desktopBridge } from '../../shared/bridge';
import { desktopReleaseLabel } from '../tools/catalogue';
import { compareToolVersions } from '../tools/versions';
import type { ClaudeDesktopState } from './claude_desktop';

export function ClaudeDesktopCard({ state }: { state: ClaudeDesktopState }) {
  const bridge = desktopBridge();
  const { installed, version, busy, localising, localization, selected } = state;
  const off = busy || localising || !bridge;

  let pill: string | null = null;
  if (installed) pill = localization.localized ? '中文已启用' : localization.needsReapply ? '需重新汉化' : '可汉化';

  let line: string;
  if (!bridge) line = '仅桌面版可用';
  else if (busy) line = state.status;
  else if (localising) line = localization.message ?? '';
  else if (installed) line = `已安装 v${version}`;
  else line = '未安装';

  let main: string;
  if (busy) main = '处理中…';
  else if (!installed) main = '安装此版本';
  else {
    const c = compareToolVersions(selected.version, version);
    main = c === 1 ? '升级到此版本' : c === 0 ? '修复安装' : '切换到此版本';
  }

  return (
    <article className="tool-card desktop-card">
      <div className="tool-icon tool-icon-sand" aria-hidden="true">
        <span className="tool-glyph">✦</span>
      </div>
      <div className="tool-text">
        <h3>
          Claude Desktop
          {pill && <span className={`desktop-pill${localization.localized ? ' desktop-pill-on' : ''}`}>{pill}</span>}
        </h3>
        <p className="desktop-status">{line}</p>
        <label className="desktop-version">
          <span>选择安装版本</span>
          <select
            value={selected.version}
            disabled={busy || localising}
            onChange={(e) => state.setChosenVersion(e.target.value)}
          >
            {state.choices.map((r) => (
              <option key={`${r.version}-${r.releaseKey ?? ''}`} value={r.version}>
                {desktopReleaseLabel(r)}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="tool-actions desktop-actions">
        <button type="button" className="btn" disabled={off} onClick={() => void state.install()}>
          {main}
        </button>
        {installed && (
          <>
            <button
              type="button"
              className="btn btn-ghost"
              disabled={off || typeof bridge?.createClaudeDesktopShortcut !== 'function'}
              onClick={() => void state.createShortcut()}
            >
              创建桌面图标
            </button>
            <button type="button" className="btn btn-ghost" disabled={off} onClick={() => void state.localize()}>
              {localising ? '处理中…' : localization.localized || localization.needsReapply ? '重新汉化' : '一键汉化'}
            </button>
            {localization.localized && (
              <button type="button" className="btn btn-ghost" disabled={off} onClick={() => void state.restore()}>
                恢复英文
              </button>
            )}
            <button type="button" className="btn btn-ghost" disabled={off} onClick={() => void state.uninstall()}>
              {busy ? '处理中…' : '卸载'}
            </button>
          </>
        )}
      </div>
    </article>
  );
}
