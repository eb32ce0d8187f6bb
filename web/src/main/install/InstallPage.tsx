import { Check, FolderOpen } from 'lucide-react';
import { ToolCard } from '../tools/ToolCard';
import { SoftwareCheckRow } from '../tools/SoftwareCheckRow';
import type { ToolId } from '../tools/catalogue';
import { useShell } from '../shell/shell_context';
import { ClaudeDesktopCard } from './ClaudeDesktopCard';
import { CodexCard } from './CodexCard';
import { VscodeExtensionCard } from './VscodeExtensionCard';
import type { InstallPageState } from './install_page_state';
import './install.css';
import { PathText } from '../../shared/PathText';

function Count({ children }: { children: React.ReactNode }) {
  return (
    <span className="install-count">
      <Check size={14} aria-hidden="true" />
      {children}
    </span>
  );
}

/** The install page: base environment, AI tools, Claude Desktop, the VS Code extension and Codex. */
export function InstallPage({ state }: { state: InstallPageState }) {
  const { installRoot, chooseInstallRoot, releases } = useShell();
  const { tools, desktop, vscode, notice, tab, setTab } = state;
  const counted = tools.tools.filter((t) => t.id !== 'codex');
  const environment = tools.tools.filter((t) => t.category === 'environment');
  const claude = tools.tools.find((t) => t.id === 'claude');

  const card = (id: ToolId) => {
    const tool = tools.tools.find((t) => t.id === id);
    if (!tool) return null;
    const remove = () => {
      if (
        id === 'claude' &&
        !window.confirm('这会卸载 Claude Code，并删除全局 .claude 配置、历史和缓存。项目目录里的 .claude 不会删除。确定继续吗？')
      )
        return;
      void tools.run(id, true);
    };
    return (
      <ToolCard
        key={id}
        tool={tool}
        onInstall={() => void tools.run(id, false)}
        onRemove={remove}
        busy={!!tools.busy[id]}
        progress={tools.progress[id] ?? 0}
        detecting={!tools.detectedOnce}
      />
    );
  };

  return (
    <section className="screen install-page">
      <header className="screen-head">
        <div>
          <span className="kicker">WINDOWS SETUP</span>
          <h1>安装中心</h1>
          <p className="screen-lead">一次准备好开发环境与 AI 编程工具</p>
        </div>
        <span className="badge install-ready">
          <Check size={14} aria-hidden="true" />
          {counted.filter((t) => t.installed).length}/ {counted.length} 已就绪
        </span>
      </header>

      <section className="install-section" aria-labelledby="install-environment">
        <div className="install-section-head">
          <span className="install-section-number">01</span>
          <div className="install-section-title">
            <h2 id="install-environment">基础环境</h2>
            <p className="install-root-note">{installRoot ? <PathText text={`安装目录：${installRoot}`} /> : '首次安装前请选择安装目录'}</p>
          </div>
          <button type="button" className="btn btn-ghost" onClick={() => void chooseInstallRoot()}>
            <FolderOpen size={15} aria-hidden="true" />
            {installRoot ? '更换路径' : '选择安装路径'}
          </button>
          <Count>
            {environment.filter((t) => t.installed).length} / {environment.length}
          </Count>
        </div>
        <SoftwareCheckRow updates={releases} onRefresh={state.refreshAll} />
        {notice && (
          <div className="notice notice-error" role="alert">
            {notice}
          </div>
        )}
        <div className="tool-grid">{environment.map((t) => card(t.id))}</div>
      </section>

      <section className="install-section" aria-labelledby="install-software">
        <div className="install-section-head">
          <span className="install-section-number">02</span>
          <div className="install-section-title">
            <h2 id="install-software">AI 工具</h2>
            <p>选择需要配置的工具套件</p>
          </div>
          <Count>{claude?.installed ? 1 : 0} / 1 本机工具</Count>
        </div>
        <div className="software-tabs" role="tablist" aria-label="软件模块">
          <button
            type="button"
            role="tab"
            aria-selected={tab === 'claude'}
            className={`software-tab${tab === 'claude' ? ' software-tab-active' : ''}`}
            onClick={() => setTab('claude')}
          >
            <img src={claude?.logo} alt="Claude" />
            <span>Claude Code</span>
            {claude?.installed && <small className="software-tab-state">已安装</small>}
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={tab === 'codex'}
            className={`software-tab${tab === 'codex' ? ' software-tab-active' : ''}`}
            onClick={() => setTab('codex')}
          >
            <img src={tools.tools.find((t) => t.id === 'codex')?.logo} alt="OpenAI" />
            <span className="software-tab-text">
              <span>
                Codex <b className="software-tab-price">¥9.9</b>
              </span>
              <small>远程安装服务</small>
            </span>
          </button>
        </div>
        {tab === 'claude' ? (
          <div className="tool-grid" role="tabpanel">
            {card('claude')}
            <ClaudeDesktopCard state={desktop} />
            <VscodeExtensionCard state={vscode} />
          </div>
        ) : (
          <div role="tabpanel">
            <CodexCard />
          </div>
        )}
      </section>
    </section>
  );
}
