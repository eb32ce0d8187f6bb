import type { ReactNode } from 'react';

export function SectionHead() {
  return (
    <div className="mcp-section-head">
      <h3>内部 MCP</h3>
      <span className="mcp-badge">Claude Code · 全局</span>
    </div>
  );
}

export function StatusBadge({ ready, children }: { ready: boolean; children: ReactNode }) {
  return <span className={`mcp-badge ${ready ? 'ready' : 'muted'}`}>{children}</span>;
}

/** A labelled control; the hint sits beside the label, outside the control's name. */
export function Field({ id, label, hint, children }: { id: string; label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="mcp-field">
      <div className="mcp-field-label">
        <label htmlFor={id}>{label}</label>
        {hint && <small>{hint}</small>}
      </div>
      {children}
    </div>
  );
}
