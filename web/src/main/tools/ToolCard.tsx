import type { CSSProperties } from 'react';
import type { ToolEntry, SoftwareRelease } from './catalogue';

export interface ToolCardProps {
  tool: ToolEntry & { updateRelease?: SoftwareRelease | null };
  onInstall?: () => void;
  onRemove?: () => void;
  busy?: boolean;
  progress?: number;
  detecting?: boolean;
}

/** One tool's card; the install page decides what its buttons do. */
export function ToolCard({ tool, onInstall, onRemove, busy = false, progress = 0, detecting = false }: ToolCardProps) {
  const pct = Math.max(0, Math.min(100, Math.round(progress)));
  const classes = ['tool-card', busy && 'tool-card-busy', detecting && 'tool-card-detecting'].filter(Boolean).join(' ');
  return (
    <article className={classes}>
      <div className={`tool-icon tool-icon-${tool.color}`} aria-hidden="true">
        {tool.logo ? <img src={tool.logo} alt="" /> : tool.icon}
      </div>
      <div className="tool-text">
        <h3>{tool.name}</h3>
        <p>{tool.desc}</p>
        <span className="tool-version">{tool.version}</span>
        {tool.updateRelease && <span className="software-update-hint">可更新到 {tool.updateRelease.version}</span>}
      </div>
      <div className="tool-actions">
        {onInstall && (
          <button type="button" className="btn" disabled={busy} onClick={onInstall}>
            {tool.installed ? (tool.updateRelease ? '更新' : '重新安装') : '安装'}
          </button>
        )}
        {onRemove && tool.installed && (
          <button type="button" className="btn btn-ghost" disabled={busy} onClick={onRemove}>
            卸载
          </button>
        )}
      </div>
      {busy && (
        <div className="tool-percent-progress" style={{ '--tool-progress': `${pct}%` } as CSSProperties}>
          <span />
        </div>
      )}
    </article>
  );
}
