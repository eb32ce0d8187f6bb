import { useState, type CSSProperties } from 'react';
import { Download, Trash2 } from 'lucide-react';
import type { ToolEntry, SoftwareRelease } from './catalogue';
import './tools.css';

export interface ToolCardProps {
  tool: ToolEntry & { updateRelease?: SoftwareRelease | null };
  onInstall?: () => void;
  onRemove?: () => void;
  busy?: boolean;
  progress?: number;
  /** True until the tools have been detected once. */
  detecting?: boolean;
}

/** One tool's card; the install page decides what its buttons do. */
export function ToolCard({ tool, onInstall, onRemove, busy = false, progress = 0, detecting = false }: ToolCardProps) {
  const [logoFailed, setLogoFailed] = useState(false);
  const pct = Math.max(0, Math.min(100, Math.round(progress)));
  const classes = ['tool-card', busy && 'tool-card-busy', detecting && 'tool-card-detecting'].filter(Boolean).join(' ');
  const offer = !detecting && tool.updateRelease ? tool.updateRelease : null;
  const state = detecting ? '检测中' : tool.installed ? '已就绪' : '未安装';
  return (
    <article className={classes} data-tool={tool.id}>
      <div className={`tool-icon tool-icon-${tool.color}`} aria-hidden="true">
        <span className="tool-glyph">{tool.icon}</span>
        {tool.logo && !logoFailed && <img src={tool.logo} alt="" onError={() => setLogoFailed(true)} />}
      </div>
      <div className="tool-text">
        <h3>
          {tool.name}
          <span className={`tool-state ${tool.installed && !detecting ? 'tool-state-ready' : ''}`}>{state}</span>
        </h3>
        <p>{tool.desc}</p>
        <span className="tool-version">
          {detecting ? '读取中…' : tool.version}
          {offer && <span className="software-update-hint">可更新至 v{offer.version}</span>}
        </span>
      </div>
      <div className="tool-actions">
        {offer && (
          <button type="button" className="btn" disabled={busy} onClick={onInstall}>
            <Download size={15} aria-hidden="true" />
            更新
          </button>
        )}
        {detecting ? (
          <button type="button" className="btn btn-ghost" disabled>
            检测中
          </button>
        ) : tool.installed ? (
          <button type="button" className="btn btn-ghost" disabled={busy} onClick={onRemove}>
            <Trash2 size={15} aria-hidden="true" />
            卸载
          </button>
        ) : (
          <button type="button" className="btn" disabled={busy} onClick={onInstall}>
            <Download size={15} aria-hidden="true" />
            安装
          </button>
        )}
      </div>
      {busy && (
        <div className="tool-percent-progress" style={{ '--tool-progress': `${pct}%` } as CSSProperties}>
          <span className="tool-percent-label">正在处理</span>
          <span className="tool-percent-track">
            <i />
          </span>
          <b>{pct}%</b>
        </div>
      )}
    </article>
  );
}
