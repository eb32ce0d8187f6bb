import { Loader2, Pencil, Pin, PinOff, Plus, RefreshCw, Search, Trash2, X } from 'lucide-react';
import { desktop } from '../../shared/bridge';
import { modelStore } from '../shell/shell_context';
import { PresetPicker } from './PresetPicker';
import { ProviderEditor, StatusLine } from './ProviderEditor';
import { ProviderMark } from './ProviderMark';
import { addressText, countText, isEnabled, visibleProviders, type Provider, type ScopeKey } from './provider_rules';
import { RelayImportDialog } from './RelayImportDialog';
import { textValue } from './route_rules';
import { useProviderManager, type Manager, type ManagerDeps } from './use_provider_manager';

const defaultDeps = (): ManagerDeps => ({
  bridge: desktop(),
  store: modelStore,
  storage: localStorage,
  confirm: (q) => window.confirm(q),
});

function ProviderCard({ m, record }: { m: Manager; record: Provider }) {
  const inUse = !!m.active && m.active.id === record.id;
  const enabled = isEnabled(record, m.active, m.scope.defaults);
  const name = textValue(record.name);
  const pinned = record.pinned === true;
  return (
    <li className={`provider-card${inUse ? ' is-active' : ''}`} data-provider-id={String(record.id ?? '')}>
      <ProviderMark name={record.name} />
      <div className="provider-card-main">
        <div className="provider-card-title">
          <strong>{name}</strong>
          {pinned && <Pin size={13} className="pinned-icon" aria-label="已置顶" />}
          {inUse && <span className="badge">使用中</span>}
        </div>
        <span className="provider-card-address">{addressText(record.baseUrl)}</span>
        <span className="provider-card-model">
          {textValue(record.model) || '尚未选择模型'}
          {record.enable1mContext === true && <span className="tag">1M</span>}
        </span>
      </div>
      <div className="provider-card-actions">
        <button type="button" className="icon-btn" title={pinned ? '取消置顶' : '置顶'} aria-label={pinned ? '取消置顶' : '置顶'} disabled={m.busy} onClick={() => m.togglePinned(record)}>
          {pinned ? <PinOff size={15} aria-hidden="true" /> : <Pin size={15} aria-hidden="true" />}
        </button>
        <button type="button" className="btn btn-ghost btn-small" disabled={m.busy} onClick={() => m.editCard(record)}>
          <Pencil size={14} aria-hidden="true" />
          编辑
        </button>
        <button type="button" className="btn btn-primary btn-small" disabled={m.busy || enabled} onClick={() => m.applyProvider(record)}>
          {enabled ? '已启用' : inUse ? '应用修改' : '使用'}
        </button>
        <button type="button" className="icon-btn" title={`删除 ${name}`} aria-label={`删除 ${name}`} disabled={m.busy} onClick={() => m.deleteProvider(record)}>
          <Trash2 size={15} aria-hidden="true" />
        </button>
      </div>
    </li>
  );
}

/** One target's providers: the list, the record in use, the editor, presets and the relay import. */
export function ProviderManager({ scope, deps }: { scope: ScopeKey; deps?: ManagerDeps }) {
  const m = useProviderManager(scope, deps ?? defaultDeps());
  const cards = visibleProviders(m.list, m.search);
  const target = m.scope.target;
  const overlayOpen = m.overlay !== null;

  const closePicker = () => {
    m.setOverlay(null);
    m.restoreFocus();
  };

  return (
    <div className="provider-manager">
      <div className="provider-manager-body" inert={overlayOpen}>
        <header className="manager-head">
          <div>
            <span className="kicker">YOUR CONNECTIONS</span>
            <h2>
              我的供应商 <span className="manager-count">{countText(m.list.length)}</span>
            </h2>
            <p>为 {target} 选择你的模型连接。</p>
          </div>
          <button type="button" className="btn btn-primary" disabled={m.loading || m.busy} onClick={m.openPicker}>
            <Plus size={16} aria-hidden="true" />
            添加供应商
          </button>
        </header>

        <div className="manager-toolbar">
          <span className={`status-dot${m.active ? ' is-on' : ''}`} aria-hidden="true" />
          <span className="manager-using">
            {m.active ? (
              <>
                正在使用 <strong>{textValue(m.active.name)}</strong>
              </>
            ) : (
              '选择一份配置开始使用'
            )}
          </span>
          <div className="search-field">
            <Search size={15} aria-hidden="true" />
            <input
              type="search"
              aria-label="搜索供应商"
              placeholder="搜索名称、地址或模型"
              value={m.search}
              onChange={(e) => m.setSearch(e.target.value)}
            />
            {m.search && (
              <button type="button" className="icon-btn" aria-label="清空搜索" title="清空搜索" onClick={() => m.setSearch('')}>
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </div>
        </div>

        {m.loading ? (
          <div className="manager-loading">
            <Loader2 size={18} className="spin" aria-hidden="true" />
            正在读取本地配置…
          </div>
        ) : cards.length > 0 ? (
          <ul className="provider-list" aria-label="供应商列表">
            {cards.map((p) => (
              <ProviderCard key={String(p.id)} m={m} record={p} />
            ))}
          </ul>
        ) : m.search ? (
          <div className="manager-empty">
            <strong>没有找到匹配的供应商</strong>
            <p>换一个名称、地址或模型试试。</p>
            <button type="button" className="btn btn-ghost" onClick={() => m.setSearch('')}>
              清空搜索
            </button>
          </div>
        ) : (
          <div className="manager-empty">
            <strong>从一个连接开始</strong>
            <p>添加模型服务商，或导入已有的中转站配置。</p>
            <button type="button" className="btn btn-primary" onClick={m.openPicker}>
              添加第一位供应商
            </button>
          </div>
        )}

        {m.overlay !== 'editor' && <StatusLine message={m.message} />}

        <footer className="manager-foot">
          <span>密钥与配置保存在本机</span>
          {m.scope.key === 'cli' && (
            <button type="button" className="btn btn-ghost btn-small" disabled={m.reading || m.busy || !m.canReread} onClick={m.rereadClaudeSettings}>
              <RefreshCw size={14} className={m.reading ? 'spin' : undefined} aria-hidden="true" />
              重新读取当前配置
            </button>
          )}
        </footer>
      </div>

      {m.overlay === 'editor' && <ProviderEditor m={m} />}
      {m.overlay === 'picker' && (
        <PresetPicker
          presets={m.scope.presets}
          onClose={closePicker}
          onChoose={m.choosePreset}
          onImport={() => m.setOverlay('relay')}
        />
      )}
      {m.overlay === 'relay' && (
        <RelayImportDialog
          onClose={() => {
            m.setOverlay(null);
            m.restoreFocus();
          }}
          onImport={m.fillFromRelayConnection}
        />
      )}
    </div>
  );
}
