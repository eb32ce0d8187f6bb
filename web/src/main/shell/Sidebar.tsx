import { RefreshCw } from 'lucide-react';
import { BrandMark } from '../../shared/BrandMark';
import { APP_VERSION } from '../../shared/app_version';
import { FOOTER_ENTRIES, NAV_ENTRIES, type NavEntry } from './pages';

interface SidebarProps {
  page: string;
  onNavigate: (key: string) => void;
  onCheckUpdate: () => void;
  /** A footer check is running: the icon turns and further clicks are ignored by the shell. */
  updateBusy: boolean;
  updateAvailable: boolean;
}

function NavButton({ entry, active, onNavigate }: { entry: NavEntry; active: boolean; onNavigate: (k: string) => void }) {
  const Icon = entry.icon;
  return (
    <button
      type="button"
      className={`nav-item${active ? ' active' : ''}`}
      title={entry.label}
      aria-label={entry.label}
      aria-current={active ? 'page' : undefined}
      onClick={() => onNavigate(entry.key)}
    >
      <Icon size={18} aria-hidden="true" />
      <span>{entry.label}</span>
    </button>
  );
}

export function Sidebar({ page, onNavigate, onCheckUpdate, updateBusy, updateAvailable }: SidebarProps) {
  return (
    <aside className="sidebar">
      <div className="brand">
        <BrandMark size={42} />
        <div>
          <strong className="brand-name">Corvane</strong>
          <span className="brand-line">你的 AI 编程工作台</span>
        </div>
      </div>

      <div className="nav-section-label">
        工作空间 <small>WORKSPACE</small>
      </div>
      <nav className="nav" aria-label="工作空间">
        {NAV_ENTRIES.map((e) => (
          <NavButton key={e.key} entry={e} active={page === e.key} onNavigate={onNavigate} />
        ))}
      </nav>

      <nav className="nav nav-footer" aria-label="帮助与设置">
        {FOOTER_ENTRIES.map((e) => (
          <NavButton key={e.key} entry={e} active={page === e.key} onNavigate={onNavigate} />
        ))}
        <button
          type="button"
          className={`nav-item nav-update${updateBusy ? ' is-busy' : ''}`}
          title="检查更新"
          aria-label="更新"
          aria-busy={updateBusy}
          onClick={onCheckUpdate}
        >
          <RefreshCw size={18} aria-hidden="true" />
          <span>更新</span>
          {updateAvailable && <i className="update-dot" data-testid="update-dot" aria-hidden="true" />}
        </button>
      </nav>

      <div className="signature">
        <i className="signature-dot" aria-hidden="true" />
        <span className="signature-name">
          Corvane <small>为创造而准备</small>
        </span>
        <span className="signature-version">v{APP_VERSION}</span>
      </div>
    </aside>
  );
}
