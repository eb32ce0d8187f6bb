// Upstream balances: what the maker holds at each upstream, summed by currency, with the
// connection settings the service uses to read them.
import { CircleCheck, Clock, ExternalLink, Settings, ShieldCheck, TriangleAlert, Wallet, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { errorText, isTimeout, joinUrl, requestOk } from '../api';
import { amount as money } from '../format';
import { DialogFoot, ErrorBar, ModalBox, RefreshButton, useLoad } from '../parts';
import { beijingDateTime } from '../time';
import { useVisibleTick } from '../useTick';
import { ACCOUNT_MODE, CURRENCY_SYMBOL, UPSTREAMS } from './providers';

interface Channel {
  id: number;
  name?: string;
  status?: number;
}

export interface UpstreamProvider {
  id: string;
  name?: string;
  host?: string;
  status?: string;
  stale?: boolean;
  currency?: string;
  amount?: number | null;
  channels?: Channel[];
  settings?: { mode?: string; channelId?: number | null; userId?: string | null; hasCredential?: boolean };
  manualKeySupported?: boolean;
  message?: string;
  updatedAt?: string;
  rechargeUrl?: string;
}

interface UpstreamBalances {
  ok: boolean;
  providers: UpstreamProvider[];
  totals?: { currency: string; amount: number; count: number }[];
  generatedAt?: string;
}

const STATUS: Record<string, string> = { ok: '查询成功', needs_auth: '待配置', error: '查询失败', loading: '读取中' };
const CURRENCY_NAME: Record<string, string> = { CNY: '人民币 CNY', USD: '美元 USD' };
const TOTAL_NAME: Record<string, string> = { CNY: '人民币账户', USD: '美元账户' };

/** Only https links leave the page; a host is a bare name (no path, no scheme). */
const hostLink = (host: unknown, path = ''): string | undefined =>
  typeof host === 'string' && /^[A-Za-z0-9.-]+(:\d+)?$/.test(host) ? `https://${host}${path}` : undefined;
const webLink = (url: unknown): string | undefined => (typeof url === 'string' && /^https?:\/\//i.test(url) ? url : undefined);

export function BalancesSection({ base }: { base: string }) {
  const [refresh, setRefresh] = useState(0);
  const [dialog, setDialog] = useState<UpstreamProvider | null>(null);
  // Set for the next load only: it asks the service for a fresh query.
  const forced = useRef(false);

  const { answer, setAnswer, loading, error } = useLoad<UpstreamBalances>(
    (signal) => {
      const force = forced.current;
      forced.current = false;
      return requestOk(
        joinUrl(base, `/upstream-balances${force ? '?refresh=1' : ''}`),
        { admin: true, noCache: true, timeoutMs: 30000, signal },
        '无法读取上游余额',
        (d) => Array.isArray(d.providers),
      );
    },
    (err) => (isTimeout(err) ? '查询超时，请稍后刷新。' : errorText(err, '余额查询失败。')),
    [base, refresh],
  );

  useEffect(() => {
    setAnswer(null);
    setDialog(null);
  }, [base, setAnswer]);

  useVisibleTick(60000, () => setRefresh((n) => n + 1));
  const forceLoad = () => {
    forced.current = true;
    setRefresh((n) => n + 1);
  };

  const providers = answer?.providers ?? [];
  const failed = !!error;
  const okCount = failed ? 0 : providers.filter((p) => p.status === 'ok' && !p.stale).length;
  const totals = answer?.totals ?? [];

  return (
    <div className="balances">
      <div className="stats-head card">
        <div>
          <span className="kicker">UPSTREAM / WALLET OVERVIEW</span>
          <h2>上游账户，余额一目了然。</h2>
          <p>账户余额集中查看，充值直达上游钱包。</p>
        </div>
        <div className="stats-head-side">
          <span className={`live-dot${loading ? ' moving' : ''}`}>{loading ? '正在同步余额' : '页面打开时每 60 秒更新'}</span>
          <RefreshButton loading={loading} idle="刷新余额" busy="同步中" onClick={forceLoad} />
        </div>
      </div>
      {error && (
        <ErrorBar>
          {error}
          {answer && ' 以下为上次查询结果，当前金额尚未更新。'}
        </ErrorBar>
      )}
      <section className="wallet-summary card">
        <Wallet size={22} aria-hidden="true" />
        <div className="wallet-main">
          <strong>已确认账户余额</strong>
          <span className="wallet-count">
            {failed && answer ? '保留上次查询汇总' : `${okCount} / ${providers.length} 家查询成功`}
          </span>
        </div>
        <div className="wallet-totals">
          {totals.length === 0 ? (
            <div className="wallet-total">
              <span>等待账户余额</span>
              <strong>—</strong>
              <small>未查到的账户不按 0 统计</small>
            </div>
          ) : (
            totals.map((t) => (
              <div key={t.currency} className="wallet-total">
                <span>
                  {TOTAL_NAME[t.currency] ?? t.currency}
                  {failed && ' · 上次结果'}
                </span>
                <strong>
                  {CURRENCY_SYMBOL[t.currency] ?? ''}
                  {money(t.amount)}
                </strong>
                <small>
                  {t.count} 家上游{t.count < providers.length && ' · 部分汇总'}
                </small>
              </div>
            ))
          )}
        </div>
        <p className="side-note">
          按币种分别汇总
          <br />
          未查询成功的账户不计入
        </p>
      </section>
      <div className="section-title">
        <h3>上游账户 {String(answer ? providers.length : 5).padStart(2, '0')}</h3>
        <span>
          <Clock size={13} aria-hidden="true" />
          {answer?.generatedAt ? `${beijingDateTime(answer.generatedAt)} 查询 · 北京时间` : '正在读取已有渠道'}
        </span>
      </div>
      <div className="provider-cards">
        {!answer
          ? UPSTREAMS.map((u) => (
              <div key={u.id} className="provider-card card placeholder">
                {error ? '暂未取得账户信息' : '正在读取上游账户…'}
              </div>
            ))
          : providers.map((p) => <ProviderCard key={p.id} p={p} failed={failed} onSettings={() => setDialog(p)} />)}
      </div>
      <p className="footnote">
        每家按所选渠道对应的账户统计一次，余额以查询时间为准。充值在上游网站完成；如未登录，会先进入该站登录页面。余额查询不调用模型，不产生模型用量。
      </p>
      {dialog && (
        <ConnectionDialog
          base={base}
          provider={dialog}
          onClose={() => setDialog(null)}
          onSaved={() => {
            setDialog(null);
            setAnswer(null);
            forceLoad();
          }}
        />
      )}
    </div>
  );
}

function ProviderCard({ p, failed, onSettings }: { p: UpstreamProvider; failed: boolean; onSettings(): void }) {
  const stale = !!p.stale || failed;
  const status = failed ? 'error' : (p.status ?? '');
  const mark = UPSTREAMS.find((u) => u.id === p.id)?.mark ?? (p.name ?? p.id).slice(0, 2);
  const symbol = p.currency ? (CURRENCY_SYMBOL[p.currency] ?? '') : '';
  const channelId = p.settings?.channelId;
  return (
    <article className={`provider-card card status-${status}${stale ? ' stale' : ''}`} aria-label={p.name ?? p.id}>
      <header>
        <span className="monogram">{mark}</span>
        <div>
          <strong>{p.name ?? p.id}</strong>
          {p.host && (
            <a href={hostLink(p.host)} target="_blank" rel="noopener noreferrer">
              {p.host}
            </a>
          )}
        </div>
        <span className={`badge badge-${status === 'ok' ? 'ok' : 'warn'}`}>
          {status === 'ok' ? <CircleCheck size={13} aria-hidden="true" /> : <TriangleAlert size={13} aria-hidden="true" />}
          {STATUS[status] ?? '查询失败'}
        </span>
      </header>
      <div className="provider-amount">
        <span>
          {stale ? '上次成功查询余额' : '账户可用余额'}
          {p.currency && CURRENCY_NAME[p.currency] && ` ${CURRENCY_NAME[p.currency]}`}
        </span>
        <strong className="amount">{typeof p.amount === 'number' ? `${symbol}${money(p.amount)}` : '—'}</strong>
        {stale && <span className="tag warn">待更新</span>}
      </div>
      <p className="provider-detail">
        {status === 'ok' ? (
          <>
            <ShieldCheck size={13} aria-hidden="true" />
            上游账户接口返回 · {p.channels?.length ?? 0} 个关联渠道
          </>
        ) : (
          <>
            <TriangleAlert size={13} aria-hidden="true" />
            {failed ? '本次刷新失败，金额待核实。' : p.message}
          </>
        )}
      </p>
      <p className="provider-updated">
        <Clock size={13} aria-hidden="true" />
        {p.updatedAt ? beijingDateTime(p.updatedAt) : '尚未成功查询'}
        {channelId !== undefined && channelId !== null && <span> 渠道 #{channelId}</span>}
      </p>
      <div className="provider-actions">
        <button type="button" onClick={onSettings}>
          <Settings size={14} aria-hidden="true" />
          连接设置
        </button>
        <a className="button" href={webLink(p.rechargeUrl)} target="_blank" rel="noopener noreferrer">
          <ExternalLink size={14} aria-hidden="true" />
          去充值
        </a>
      </div>
    </article>
  );
}

function ConnectionDialog({ base, provider, onClose, onSaved }: { base: string; provider: UpstreamProvider; onClose(): void; onSaved(): void }) {
  const s = provider.settings ?? {};
  const [mode, setMode] = useState(s.mode ?? 'channel');
  const [channelId, setChannelId] = useState(s.channelId === undefined || s.channelId === null ? '' : String(s.channelId));
  const [userId, setUserId] = useState(s.userId ?? '');
  const [credential, setCredential] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const stored = !!s.hasCredential;

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      await requestOk(
        joinUrl(base, '/upstream-balances/settings'),
        { admin: true, method: 'POST', timeoutMs: 15000, body: { id: provider.id, mode, channelId: channelId === '' ? null : Number(channelId), userId, credential } },
        '保存失败',
      );
      setCredential('');
      onSaved();
    } catch (err) {
      setError(errorText(err, '保存失败，请稍后重试'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="modal-backdrop">
      <ModalBox
        className="modal"
        label={`${provider.name ?? provider.id} 连接设置`}
        onEscape={saving ? null : onClose}
        onSubmit={() => void save()}
      >
        <div className="modal-head">
          <div>
            <h2>连接设置 · {provider.name ?? provider.id}</h2>
            <p>{provider.host}</p>
          </div>
          <button type="button" className="icon-button" aria-label="关闭连接设置" disabled={saving} onClick={onClose}>
            <X size={18} />
          </button>
        </div>
        <label className="field">
          <span>查询方式</span>
          <select value={mode} onChange={(e) => setMode(e.target.value)}>
            <option value="channel">使用已有渠道密钥</option>
            {ACCOUNT_MODE.has(provider.id) && <option value="account">使用账户访问令牌</option>}
            {provider.manualKeySupported && <option value="api_key">手动填写 AIHub API Key</option>}
          </select>
        </label>
        {mode === 'channel' && (
          <>
            <label className="field">
              <span>关联渠道</span>
              <select required value={channelId} onChange={(e) => setChannelId(e.target.value)}>
                <option value="" disabled>
                  请选择渠道
                </option>
                {(provider.channels ?? []).map((c) => (
                  <option key={c.id} value={String(c.id)}>
                    #{c.id} · {c.name}
                    {c.status !== 1 && '（已停用）'}
                  </option>
                ))}
              </select>
            </label>
            <p className="note">系统在服务端使用这个渠道已有的密钥查询。只有上游明确返回的账户余额才计入汇总。</p>
          </>
        )}
        {mode === 'api_key' && (
          <>
            <label className="field">
              <span>AIHub API Key</span>
              <input
                type="password"
                autoComplete="new-password"
                maxLength={16384}
                required={!stored}
                value={credential}
                placeholder={stored ? '已保存，留空保留原 Key' : '填写 AIHub 密钥页面生成的 API Key'}
                onChange={(e) => setCredential(e.target.value)}
              />
            </label>
            <p className="note">仅用于只读查询余额，不调用模型。密钥只保存在本站受限服务端，不回显；不要发到聊天里。收支统计仍以站内关联渠道的账单为准。</p>
            <a href={hostLink(provider.host, '/keys')} target="_blank" rel="noopener noreferrer">
              打开 AIHub 密钥页面
            </a>
          </>
        )}
        {mode === 'account' && (
          <>
            <label className="field">
              <span>
                账户用户 ID <small>上游要求时填写</small>
              </span>
              <input
                inputMode="numeric"
                pattern="[1-9][0-9]*"
                autoComplete="off"
                value={userId}
                placeholder="上游个人资料中的用户 ID"
                onChange={(e) => setUserId(e.target.value)}
              />
            </label>
            <label className="field">
              <span>账户访问令牌</span>
              <input
                type="password"
                autoComplete="new-password"
                maxLength={16384}
                required={!stored}
                value={credential}
                placeholder={stored ? '已保存，留空保留原令牌' : '请填写该上游账户的访问令牌（不是模型 API Key）'}
                onChange={(e) => setCredential(e.target.value)}
              />
            </label>
            <p className="note">
              在该上游的个人设置中获取账户访问令牌，优先使用只读凭据。只保存到本站服务端，已保存的令牌不会回传到页面。若上游只提供短期登录令牌，到期后需重新填写。
            </p>
            <a href={hostLink(provider.host, '/profile')} target="_blank" rel="noopener noreferrer">
              打开上游个人设置
            </a>
          </>
        )}
        <DialogFoot error={error} saving={saving} save="保存并查询" onClose={onClose} />
      </ModalBox>
    </div>
  );
}
