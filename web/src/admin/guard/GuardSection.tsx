// The request guard: which relay channels pass only streaming model requests upstream.
import { LoaderCircle, RefreshCw, Search, ShieldBan, ShieldCheck, TriangleAlert } from 'lucide-react';
import { count } from '../format';
import type { Guard } from './useGuard';

export function GuardSection({ guard }: { guard: Guard }) {
  const { state, rule, channels, busy } = guard;
  const on = !!state.enabled && !!state.applied;
  const mode = state.enabled ? (state.applied ? 'on' : 'inconsistent') : 'off';
  const stateChannels = Array.isArray(state.channels) ? state.channels : null;
  const guardedCount = stateChannels ? stateChannels.length : state.channelId !== undefined && state.channelId !== null ? 1 : 0;
  const names = stateChannels?.map((c) => c.name).filter(Boolean).join('、') || state.channelName || '-';
  const effective = !state.enabled ? 0 : stateChannels ? stateChannels.filter((c) => c.applied).length : state.applied ? 1 : 0;

  const q = guard.search.trim().toLowerCase();
  const shown = channels.filter((c) => `${(c.name ?? '').toLowerCase()} ${c.id}`.includes(q));
  const known = new Set(channels.map((c) => c.id));
  const missing = rule.channelIds.filter((id) => !known.has(id));
  const counters = [
    { label: '已拦截', value: state.stats?.blocked, line: '未发送到上游' },
    { label: '已转发', value: state.stats?.forwarded, line: 'stream: true' },
    { label: '守卫错误', value: state.stats?.errors, line: '服务启动后的累计值' },
    { label: '生效渠道', value: effective, line: state.applied ? '配置一致' : '等待应用或核对' },
  ];

  return (
    <div className="guard">
      <div className={`guard-banner card guard-${mode}`}>
        {on ? <ShieldCheck size={26} aria-hidden="true" /> : <ShieldBan size={26} aria-hidden="true" />}
        <div>
          <span className="kicker">CHANNEL REQUEST POLICY</span>
          <h2>{mode === 'on' ? '非流请求拦截已启用' : mode === 'inconsistent' ? '规则配置不一致' : '非流请求拦截未启用'}</h2>
          <p>{state.enabled ? `已对 ${guardedCount} 个渠道启用：${names}` : '当前所有渠道均保持原始转发方式。'}</p>
        </div>
        <button type="button" disabled={busy} onClick={() => void guard.readState(true)}>
          <RefreshCw size={14} className={busy ? 'spin' : undefined} aria-hidden="true" />
          刷新状态
        </button>
      </div>
      <div className="guard-grid">
        <section className="card guard-rule" aria-label="规则设置">
          <div className="card-head">
            <div>
              <h3>规则设置</h3>
              <span>选择需要拦截的渠道</span>
            </div>
          </div>
          <label className="search-field">
            <Search size={15} aria-hidden="true" />
            <input aria-label="搜索渠道" placeholder="输入渠道名称或 ID" value={guard.search} disabled={busy} onChange={(e) => guard.setSearch(e.target.value)} />
          </label>
          <div className="choice-bar">
            <span aria-live="polite">已选 {rule.channelIds.length} 个渠道</span>
            <button type="button" disabled={busy || rule.channelIds.length === 0} onClick={guard.clear}>
              清空选择
            </button>
            <button type="button" disabled={busy} onClick={() => void guard.readChannels()}>
              刷新列表
            </button>
          </div>
          {guard.listError && (
            <p className="form-error" role="alert">
              {guard.listError}
            </p>
          )}
          <div className="channel-options">
            {shown.length === 0 ? (
              <p className="muted">{q ? '没有匹配的渠道' : '暂无可选渠道，请刷新列表'}</p>
            ) : (
              shown.map((c) => {
                const chosen = rule.channelIds.includes(c.id);
                return (
                  <label key={c.id} className={`channel-option${chosen ? ' chosen' : ''}`}>
                    <input
                      type="checkbox"
                      aria-label={`${c.name ?? ''}（ID ${c.id}）`}
                      checked={chosen}
                      disabled={busy}
                      onChange={() => guard.toggle(c.id)}
                    />
                    <span>
                      <strong>{c.name || '未命名渠道'}</strong>
                      <small>
                        ID {c.id} · {c.status === 1 ? '渠道已启用' : '渠道已停用'}
                      </small>
                    </span>
                  </label>
                );
              })
            )}
            {missing.map((id) => (
              <div key={`missing-${id}`} className="channel-missing">
                <span>已选渠道 ID {id} 不在当前列表中</span>
                <button type="button" disabled={busy} onClick={() => guard.toggle(id)}>
                  移除选择
                </button>
              </div>
            ))}
          </div>
          <p className="hint">支持多选，搜索不会清除已有选择；取消勾选并保存后，该渠道恢复原始转发方式。</p>
          <label className="switch-row">
            <span>
              <strong>禁止非流式请求</strong>
              <small>
                仅允许请求体中严格包含 <code>"stream": true</code> 的推理请求通过。
              </small>
            </span>
            <input type="checkbox" role="switch" aria-label="禁止非流式请求" checked={rule.enabled} disabled={busy} onChange={(e) => guard.setEnabled(e.target.checked)} />
          </label>
          {guard.ruleError && (
            <p className="form-error" role="alert">
              <TriangleAlert size={14} aria-hidden="true" />
              {guard.ruleError}
            </p>
          )}
          {guard.success && (
            <p className="form-success" role="status">
              {guard.success}
            </p>
          )}
          <div className="modal-actions">
            <button type="button" disabled={busy} onClick={guard.undo}>
              撤销修改
            </button>
            <button type="button" className="primary" disabled={busy} onClick={() => void guard.save()}>
              {busy && <LoaderCircle size={14} className="spin" aria-hidden="true" />}
              保存并应用
            </button>
          </div>
        </section>
        <section className="card guard-info" aria-label="生效逻辑">
          <h3>生效逻辑</h3>
          <ol>
            <li>
              <strong>New API 正常选择渠道</strong>
              <span>其他渠道完全不经过守卫。</span>
            </li>
            <li>
              <strong>守卫检查请求体</strong>
              <span>分别检查所选渠道的模型推理请求。</span>
            </li>
            <li>
              <strong>流式继续、非流终止</strong>
              <span>非流请求本机返回 400，不建立上游连接。</span>
            </li>
          </ol>
          <div className="note">
            <strong>可安全回滚</strong>
            <p>取消选择或关闭规则后，各渠道恢复原上游地址。保存会重启 New API，建议在低峰期操作。</p>
          </div>
        </section>
      </div>
      <div className="figure-cards">
        {counters.map((c) => (
          <div key={c.label} className="figure-card card">
            <span>{c.label}</span>
            <strong>{count(c.value)}</strong>
            <p>{c.line}</p>
          </div>
        ))}
      </div>
    </div>
  );
}
