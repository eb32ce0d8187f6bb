// The operator console frame: navigation between the sections, the service-base dialog, the
// connection indicator, desktop notifications and the narrow-screen menu.
import {
  BarChart3,
  BookOpen,
  Calculator,
  Gift,
  MessagesSquare,
  PackageCheck,
  RefreshCw,
  Bell,
  Menu,
  Settings,
  ShieldBan,
  Wallet,
  X,
} from 'lucide-react';
import { type ComponentType, type ReactNode, useCallback, useEffect, useRef, useState } from 'react';
import { BrandMark } from '../shared/BrandMark';
import { BalancesSection } from './balances/BalancesSection';
import { FinanceSection } from './finance/FinanceSection';
import { GuardSection } from './guard/GuardSection';
import { useGuard } from './guard/useGuard';
import { InboxView } from './inbox/InboxView';
import type { ChatMessage, InboxThread } from './inbox/threads';
import { notificationBody } from './inbox/threads';
import { useInbox } from './inbox/useInbox';
import { PromotionSection } from './promotion/PromotionSection';
import { ReleasesSection } from './releases/ReleasesSection';
import { type Section, SECTIONS, sectionInfo, sectionOfHash } from './sections';
import { ModalBox } from './parts';
import { effectiveApiBase, readPinned, readSettings, saveApiBase, savePinned } from './settings';
import { type IncomingToast, Toast } from './Toast';
import { TutorialSection } from './tutorials/TutorialSection';
import { UsageSection } from './usage/UsageSection';
import { useNarrow, useViewportHeight } from './viewport';

const ICONS: Record<Section, ComponentType<{ size?: number; 'aria-hidden'?: boolean | 'true' }>> = {
  messages: MessagesSquare,
  tutorial: BookOpen,
  software: PackageCheck,
  usage: BarChart3,
  balances: Wallet,
  finance: Calculator,
  guard: ShieldBan,
  redpacket: Gift,
};

type Permission = NotificationPermission | 'unsupported';
const hasNotifications = (): boolean => typeof window.Notification === 'function';

export function AdminApp() {
  const [base, setBase] = useState(() => effectiveApiBase(readSettings()));
  const [section, setSection] = useState<Section>(() => sectionOfHash(location.hash));
  const [pinned, setPinnedState] = useState<string[]>(readPinned);
  const [toast, setToast] = useState<IncomingToast | null>(null);
  const [permission, setPermission] = useState<Permission>(() => (hasNotifications() ? Notification.permission : 'unsupported'));
  const [menuOpen, setMenuOpen] = useState(false);
  const [baseDialog, setBaseDialog] = useState(false);
  const [baseField, setBaseField] = useState(base);
  const softwareDirty = useRef(false);
  const onSoftwareDirty = useCallback((d: boolean) => {
    softwareDirty.current = d;
  }, []);
  const main = useRef<HTMLElement>(null);
  const narrow = useNarrow();
  useViewportHeight();

  const setPinned = useCallback((ids: string[]) => {
    setPinnedState(ids);
    savePinned(ids);
  }, []);

  const inboxRef = useRef<ReturnType<typeof useInbox> | null>(null);
  const onNew = useCallback((thread: InboxThread, message: ChatMessage) => {
    const body = notificationBody(message);
    setToast({ name: thread.name || 'Corvane 用户', body });
    setTimeout(() => setToast(null), 5000);
    if (!hasNotifications() || Notification.permission !== 'granted') return;
    const n = new Notification(`Corvane · ${thread.name || '新消息'}`, {
      body,
      tag: `corvane-message-${message.id}`,
      renotify: true,
    } as NotificationOptions);
    n.onclick = () => {
      window.focus();
      setSection('messages');
      inboxRef.current?.selectId(thread.id);
      inboxRef.current?.setOpen(true);
      n.close();
    };
  }, []);
  const inbox = useInbox(base, onNew);
  inboxRef.current = inbox;
  const guard = useGuard(base);

  const navigate = (next: Section, fromNav = false) => {
    if (section === 'software' && next !== 'software' && softwareDirty.current && !window.confirm('软件更新配置尚未保存，确定离开吗？')) return;
    if (next !== section) inbox.setOpen(false);
    setSection(next);
    setMenuOpen(false);
    const hash = sectionInfo(next).hash;
    history.replaceState(history.state, '', hash || `${location.pathname}${location.search}`);
    if (fromNav && next === 'guard') void guard.readState(true);
  };

  useEffect(() => {
    main.current?.scrollTo?.({ top: 0 });
  }, [section]);

  useEffect(() => {
    if (!narrow) setMenuOpen(false);
  }, [narrow]);

  const enableNotifications = async () => {
    if (!hasNotifications()) {
      setPermission('unsupported');
      return;
    }
    const answer = await Notification.requestPermission();
    setPermission(answer);
    if (answer === 'granted') {
      const n = new Notification('Corvane 消息通知已开启', { body: '有用户发来新消息时，将在桌面右下角提醒你。', tag: 'corvane-notifications-ready' });
      setTimeout(() => n.close(), 3500);
    }
  };

  const saveBase = () => {
    saveApiBase(baseField);
    setBase(effectiveApiBase(readSettings()));
    setBaseDialog(false);
  };

  const unread = inbox.threads.filter((t) => t.unread).length;
  const info = sectionInfo(section);
  const status = inbox.connected ? '服务端已连接' : '连接失败';

  const sidebar = (
    <>
      <div className="brand">
        <BrandMark size={38} />
        <div>
          <strong>Corvane Inbox</strong>
          <span>OWNER CONSOLE</span>
        </div>
      </div>
      <nav className="admin-nav" aria-label="后台导航">
        {SECTIONS.map((s) => {
          const Icon = ICONS[s.id];
          return (
            <button
              key={s.id}
              type="button"
              className={s.id === section ? 'active' : undefined}
              aria-current={s.id === section ? 'page' : undefined}
              onClick={() => navigate(s.id, true)}
            >
              <Icon size={17} aria-hidden="true" />
              <span className="nav-label">{s.label}</span>
              {s.id === 'messages' && unread > 0 && <span className="nav-count">{unread}</span>}
              {s.id === 'guard' && guard.state.enabled === true && <span className="nav-on">ON</span>}
            </button>
          );
        })}
      </nav>
      <div className="sidebar-foot">
        <span>私有管理通道</span>
        <button
          type="button"
          onClick={() => {
            setMenuOpen(false);
            setBaseDialog(true);
          }}
        >
          <Settings size={15} aria-hidden="true" />
          接口设置
        </button>
      </div>
    </>
  );

  let body: ReactNode;
  switch (section) {
    case 'messages':
      body = <InboxView inbox={inbox} pinned={pinned} setPinned={setPinned} narrow={narrow} />;
      break;
    case 'tutorial':
      body = <TutorialSection base={base} />;
      break;
    case 'software':
      body = <ReleasesSection base={base} onDirty={onSoftwareDirty} />;
      break;
    case 'usage':
      body = <UsageSection base={base} />;
      break;
    case 'balances':
      body = <BalancesSection base={base} />;
      break;
    case 'finance':
      body = <FinanceSection base={base} />;
      break;
    case 'guard':
      body = <GuardSection guard={guard} />;
      break;
    case 'redpacket':
      body = <PromotionSection />;
      break;
  }

  return (
    <div className={`admin-app section-${section}`}>
      {!narrow && <aside className="admin-sidebar">{sidebar}</aside>}
      {narrow && (
        <header className="mobile-bar">
          <button type="button" className="icon-button" aria-label="打开后台菜单" title="打开后台菜单" onClick={() => setMenuOpen(true)}>
            <Menu size={20} />
          </button>
          <div className="mobile-title">
            <span>CORVANE · 管理后台</span>
            <strong>{info.title}</strong>
          </div>
          <span className={`status-dot${inbox.connected ? ' online' : ''}`} role="img" aria-label={status} title={status} />
        </header>
      )}
      {narrow && menuOpen && (
        <div className="menu-backdrop" onClick={(e) => e.target === e.currentTarget && setMenuOpen(false)}>
          <ModalBox className="mobile-menu" label="后台菜单" onEscape={() => setMenuOpen(false)}>
            <div className="mobile-menu-head">
              <strong>后台菜单</strong>
              <button type="button" className="icon-button" aria-label="关闭" onClick={() => setMenuOpen(false)}>
                <X size={18} />
              </button>
            </div>
            {sidebar}
          </ModalBox>
        </div>
      )}
      <main className="admin-main" ref={main}>
        <header className="admin-header">
          <div>
            <span className="kicker">PRIVATE INBOX / CREATOR VIEW</span>
            <h1>{info.title}</h1>
            <p>{info.description}</p>
          </div>
          <div className="header-tools">
            <button type="button" className="notify-button" title="开启 Windows 桌面新消息提醒" onClick={() => void enableNotifications()}>
              <Bell size={15} aria-hidden="true" />
              {permission === 'granted' ? '通知已开启' : permission === 'denied' ? '通知被禁用' : '开启通知'}
            </button>
            <div className={`connection${inbox.connected ? ' online' : ''}`}>
              <span className="status-dot" aria-hidden="true" />
              <span>{status}</span>
              <button type="button" className="icon-button" title="刷新连接" aria-label="刷新连接" onClick={inbox.poll}>
                <RefreshCw size={14} />
              </button>
            </div>
          </div>
        </header>
        <div className="admin-body">{body}</div>
      </main>
      {baseDialog && (
        <div className="modal-backdrop" onClick={(e) => e.target === e.currentTarget && setBaseDialog(false)}>
          <ModalBox className="modal" labelledBy="base-dialog-title" onEscape={() => setBaseDialog(false)} onSubmit={saveBase}>
            <div className="modal-head">
              <div>
                <h2 id="base-dialog-title">接口设置</h2>
                <p>管理端消息服务地址。</p>
              </div>
              <button type="button" className="icon-button" aria-label="关闭" onClick={() => setBaseDialog(false)}>
                <X size={18} />
              </button>
            </div>
            <label className="field">
              <span>API 根地址</span>
              <input value={baseField} onChange={(e) => setBaseField(e.target.value)} spellCheck={false} />
            </label>
            <div className="modal-actions">
              <button type="submit" className="primary">
                保存并连接
              </button>
            </div>
          </ModalBox>
        </div>
      )}
      <Toast toast={toast} />
    </div>
  );
}
