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
