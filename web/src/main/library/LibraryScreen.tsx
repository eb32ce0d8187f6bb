import { useEffect } from 'react';
import { Download, FolderOpen, Loader2, Network, Route, Trash2 } from 'lucide-react';
import { SoftwareCheckRow } from '../tools/SoftwareCheckRow';
import { companionTools } from '../tools/catalogue';
import type { ReleaseWatchState } from '../tools/watch';
import { updateOffer, versionText, type LibraryState } from './library_state';
import '../tools/tools.css';
import './library.css';

interface Props {
  state: LibraryState;
  installRoot: string;
  onChooseInstallRoot: () => Promise<boolean>;
  updates?: ReleaseWatchState;
}

const ICONS = { route: Route, network: Network };

/** The tool library: CC Switch and Clash Verge, installed into the shared install root. */
export function LibraryScreen({ state, installRoot, onChooseInstallRoot, updates }: Props) {
  const { show, detectAll } = state;
  useEffect(() => show(), [show]);
  const releases = updates?.releases ?? { byId: {} };

  return (
    <section className="screen library-screen">
      <header className="screen-head">
        <div>
          <span className="kicker">WINDOWS TOOLS</span>
          <h1>工具库</h1>
          <p className="screen-lead">选择路径，然后安装需要的软件。</p>
        </div>
      </header>

      {updates && (
        <SoftwareCheckRow
          updates={updates}
          onRefresh={() => void Promise.allSettled([updates.refresh(), detectAll()])}
        />
      )}

      <button type="button" className="library-root" onClick={() => void onChooseInstallRoot()}>
        <FolderOpen size={18} aria-hidden="true" />
        <span className="library-root-text">
          <small>安装路径</small>
          <b>{installRoot || '尚未选择'}</b>
        </span>
        <span className="library-root-action">{installRoot ? '更换' : '选择路径'}</span>
      </button>

      <div className="library-grid">
        {companionTools.map((tool) => {
          const card = state.cards[tool.id];
          const busy = !!state.busy[tool.id];
          const offer = updateOffer(releases, tool.id, card);
          const Icon = ICONS[tool.icon];
          const main = () => void (card.installed ? state.uninstall(tool.id) : state.installOrUpdate(tool.id));
          return (
            <article key={tool.id} className="library-card" data-tool={tool.id} aria-labelledby={`library-${tool.id}`}>
              <div className="library-card-head">
                <span className={`library-icon library-icon-${tool.id}`}>
                  <Icon size={22} aria-hidden="true" />
                </span>
                <div className="library-card-title">
                  <h3 id={`library-${tool.id}`}>{tool.name}</h3>
                  <span className="library-version">{versionText(tool, card, releases)}</span>
                  {offer && <span className="library-offer">可更新至 v{offer.version}</span>}
                </div>
                <span className={`tool-state library-pill${card.installed ? ' tool-state-ready' : ''}`}>{card.installed ? '已就绪' : '未安装'}</span>
              </div>
              <div className="library-actions">
                {offer && (
                  <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => void state.installOrUpdate(tool.id)}>
                    <Download size={15} aria-hidden="true" />
                    更新
                  </button>
                )}
                <button
                  type="button"
                  className={card.installed ? 'btn btn-ghost' : 'btn btn-primary'}
                  disabled={busy}
                  onClick={main}
                >
                  {busy ? (
                    <Loader2 size={15} className="spin" aria-hidden="true" />
                  ) : card.installed ? (
                    <Trash2 size={15} aria-hidden="true" />
                  ) : (
                    <Download size={15} aria-hidden="true" />
                  )}
                  {busy ? '处理中' : card.installed ? '卸载' : '下载安装'}
                </button>
              </div>
            </article>
          );
        })}
      </div>

      {state.notice && (
        <div className="notice library-notice" role="status">
          {state.notice}
        </div>
      )}
    </section>
  );
}
