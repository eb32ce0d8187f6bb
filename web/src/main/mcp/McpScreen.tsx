import type { KeyboardEvent } from 'react';
import { ArrowLeft, ArrowRight, Clapperboard, Loader2, Sparkles } from 'lucide-react';
import { desktop } from '../../shared/bridge';
import { ImagePanel } from './ImagePanel';
import { VideoPanel } from './VideoPanel';
import { useMcpScreen, type McpDeps, type McpScreenState } from './use_mcp_screen';
import './mcp.css';

const defaultDeps = (): McpDeps => ({ bridge: desktop(), confirm: (q) => window.confirm(q) });

const EXAMPLES = {
  video: '“生成一段 15 秒、16:9 的视频：日落时分的林间小路，镜头缓慢向前推进。等待完成，保存到当前项目。”',
  image: '“生成一张仙本那海景图，16:9，写实风格，保存到当前项目，并告诉我完整路径。”',
};

function EntryGrid({ state }: { state: McpScreenState }) {
  return (
    <div className="mcp-entry-grid">
      <button type="button" className="mcp-entry" disabled aria-label="外部 MCP · 暂未开放 · 测试中">
        <span className="mcp-badge muted">测试中</span>
        <h2>外部 MCP</h2>
        <p>探索更多第三方工具与服务。</p>
        <span className="mcp-entry-picture">
          <strong>正在准备中</strong>
          <span>外部 MCP 暂未开放</span>
        </span>
        <span className="mcp-entry-action">暂未开放 · 测试中</span>
      </button>
      <button
        type="button"
        className="mcp-entry mcp-entry-active"
        aria-label="内部 MCP · 进入配置"
        onClick={() => state.setView('video')}
      >
        <span className="mcp-badge ready">全局可用</span>
        <h2>内部 MCP</h2>
        <p>Corvane 提供的创作工具。</p>
        <span className="mcp-entry-picture">
          <span className="mcp-entry-icons" aria-hidden="true">
            <Sparkles size={22} />
            <Clapperboard size={22} />
          </span>
          <strong>图片 · 视频生成</strong>
          <span>让灵感在对话中成为画面</span>
        </span>
        <span className="mcp-entry-action">
          进入配置 <ArrowRight size={16} aria-hidden="true" />
        </span>
      </button>
    </div>
  );
}

const TABS = [
  { view: 'video', id: 'video-tab', panel: 'video-panel', label: '视频生成' },
  { view: 'image', id: 'image-tab', panel: 'image-panel', label: '生图' },
] as const;

function DetailBar({ state }: { state: McpScreenState }) {
  const busy = !!state.busy;
  const onKey = (e: KeyboardEvent) => {
    let next: 'video' | 'image' | null = null;
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') next = state.view === 'video' ? 'image' : 'video';
    else if (e.key === 'Home') next = 'video';
    else if (e.key === 'End') next = 'image';
    if (!next) return;
    e.preventDefault();
    state.switchView(next);
    document.getElementById(`${next}-tab`)?.focus();
  };
  return (
    <div className="mcp-detail-bar">
      <button type="button" className="mcp-back" disabled={busy} onClick={() => state.switchView('home')}>
        <ArrowLeft size={16} aria-hidden="true" />
        返回 MCP
      </button>
      <div className="mcp-tabs" role="tablist" aria-label="内部 MCP 类型" onKeyDown={onKey}>
        {TABS.map((t) => {
          const selected = state.view === t.view;
          return (
            <button
              key={t.id}
              id={t.id}
              type="button"
              role="tab"
              aria-selected={selected}
              aria-controls={t.panel}
              tabIndex={selected ? 0 : -1}
              disabled={busy}
              onClick={() => state.switchView(t.view)}
            >
              {t.label}
            </button>
          );
        })}
      </div>
    </div>
  );
}

/** The video and image generation components that Claude Code reaches as MCP servers. */
export function McpScreen({ deps }: { deps?: McpDeps } = {}) {
  const state = useMcpScreen(deps ?? defaultDeps());
  const { view, busy, notice } = state;
  return (
    <section className="mcp-page">
      <header className="mcp-head">
        <span className="kicker">CORVANE / MCP</span>
        <h1>MCP</h1>
        <p>把图片、视频生成接入 Claude Code，在每个项目中使用。</p>
      </header>
      {view === 'home' ? (
        <EntryGrid state={state} />
      ) : (
        <div className="mcp-detail">
          <DetailBar state={state} />
          {view === 'video' ? (
            <div id="video-panel" role="tabpanel" aria-labelledby="video-tab">
              <VideoPanel state={state} />
            </div>
          ) : (
            <div id="image-panel" role="tabpanel" aria-labelledby="image-tab">
              <ImagePanel state={state} />
            </div>
          )}
        </div>
      )}
      {(busy || notice) && (
        <div className="mcp-notices">
          {busy && (
            <div role="status" className="mcp-notice">
              <Loader2 size={16} className="mcp-spin" aria-hidden="true" />
              {busy}…
            </div>
          )}
          {notice && (
            <div role={notice.error ? 'alert' : 'status'} className={`mcp-notice${notice.error ? ' error' : ''}`}>
              {notice.text}
            </div>
          )}
        </div>
      )}
      {view !== 'home' && (
        <footer className="mcp-example">
          <strong>配置完成后，对 Claude Code 说</strong>
          <p>{view === 'video' ? EXAMPLES.video : EXAMPLES.image}</p>
        </footer>
      )}
    </section>
  );
}
