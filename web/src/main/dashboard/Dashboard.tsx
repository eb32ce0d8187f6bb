import { ArrowUpRight, Cpu, RefreshCw, ShieldCheck, TriangleAlert, Wallet } from 'lucide-react';
import { desktop } from '../../shared/bridge';
import { RELAY_HOST } from '../../shared/hosts';
import { textValue } from '../models/route_rules';
import { currencySymbol, updateTimeText } from './dashboard_rules';
import { useDashboard, type DashboardDeps, type DashboardState } from './use_dashboard';
import './dashboard.css';
import { PathText } from '../../shared/PathText';

const defaultDeps = (): DashboardDeps => ({ bridge: desktop(), storage: localStorage, confirm: (q) => window.confirm(q) });

function RelayPanel({ d }: { d: DashboardState }) {
  const a = d.account;
  return (
    <section className="panel relay-panel" aria-label={`${RELAY_HOST} 账户授权`}>
      {d.relayAuthorised && a ? (
        <>
          <div className="relay-panel-main">
            <span className="relay-state">
              <ShieldCheck size={18} aria-hidden="true" />
              账户已授权
            </span>
            <strong className="relay-account">{textValue(a.name) || textValue(a.username) || `${RELAY_HOST} 用户`}</strong>
            <span className="relay-time">{updateTimeText(a.checkedAt)} · 可读取账户余额</span>
          </div>
          <div className="relay-actions">
            <button type="button" className="btn btn-ghost btn-small" disabled={d.reading} onClick={d.refresh}>
              {d.reading ? '读取中' : '刷新'}
            </button>
            <button type="button" className="btn btn-ghost btn-small" disabled={d.authorising} onClick={d.authorize}>
              {d.authorising ? '等待确认…' : '更新授权'}
            </button>
            <button type="button" className="btn btn-ghost btn-small" onClick={d.disconnect}>
              解除
            </button>
          </div>
        </>
      ) : (
        <>
          <div className="relay-panel-main">
            <span className="kicker">{RELAY_HOST.toUpperCase()}</span>
            <strong>授权 Corvane 读取账户余额</strong>
            <span className="relay-time">授权在系统浏览器内完成，Corvane 不接触或保存登录密码。</span>
          </div>
          <button type="button" className="btn btn-primary" disabled={d.authorising} onClick={d.authorize}>
            {d.authorising ? '等待登录…' : '授权读取记录'}
          </button>
        </>
      )}
    </section>
  );
}

function balanceValue(d: DashboardState): string {
  if (d.reading) return '读取中…';
  if (d.unlimited) return '无限额度';
  if (d.unavailable) return d.unavailable;
  if (d.balance !== null) return `${currencySymbol(d.currency)}${d.balance.toFixed(2)}`;
  return '—';
}

function balanceLine(d: DashboardState): string {
  if (d.balanceError) return d.balanceError;
  if (d.relayAuthorised) return `余额由 ${RELAY_HOST} 账户实时提供`;
  if (d.unlimited) return '当前 API Key 不限额度，不代表账户钱包余额';
  if (d.low) return '余额偏低，请及时补充';
  if (d.balance !== null && !d.reading && !d.unavailable) return '额度充足，可以正常使用';
  if (d.relay) return `授权 ${RELAY_HOST} 后可读取余额`;
  return '当前供应商暂未提供可查询余额';
}

/** The home screen: the provider in use, its balance, the low-balance warning and the relay account. */
export function Dashboard({
  onOpenModels,
  onOpenInstall,
  deps,
}: {
  onOpenModels: () => void;
  onOpenInstall: () => void;
  deps?: DashboardDeps;
}) {
  const d = useDashboard(deps ?? defaultDeps());
  const p = d.provider;
  return (
    <section className="screen dashboard">
      <header className="screen-head">
        <div>
          <span className="kicker">CORVANE HOME</span>
          <h1>首页</h1>
          <p className="screen-line">当前连接状态与账户概览</p>
        </div>
        <button type="button" className="btn btn-ghost" disabled={d.reading} onClick={d.refresh}>
          <RefreshCw size={15} className={d.reading ? 'spin' : undefined} aria-hidden="true" />
          {d.reading ? '刷新中' : '刷新余额'}
        </button>
      </header>

      {d.relay && <RelayPanel d={d} />}
      {d.relay && d.relayMessage && (
        <p
          className={d.relayMessageIsError ? 'notice notice-error relay-message' : 'notice relay-message'}
          role={d.relayMessageIsError ? 'alert' : 'status'}
        >
          {d.relayMessage}
        </p>
      )}

      {d.low && (
        <div className="low-balance" role="alert">
          <TriangleAlert size={20} aria-hidden="true" />
          <div>
            <strong>余额不足 ¥1.00</strong>
            <p>余额不足可能导致 AI 无法回复，请及时充值。</p>
          </div>
          <button type="button" className="btn btn-primary" onClick={d.openRecharge}>
            立即充值 <ArrowUpRight size={15} aria-hidden="true" />
          </button>
        </div>
      )}

      <div className="dashboard-cards">
        <section className={`panel balance-card${d.low ? ' is-low' : ''}`} aria-label="余额">
          <span className="kicker">
            <Wallet size={13} aria-hidden="true" /> {d.relayAuthorised ? `${RELAY_HOST} 余额` : '账户余额'}
          </span>
          <strong className="balance-value" data-testid="balance-value">
            {balanceValue(d)}
          </strong>
          <p className={`balance-line${d.balanceError ? ' is-error' : ''}`} data-testid="balance-line">
            {balanceLine(d)}
          </p>
          <button type="button" className="btn btn-ghost" disabled={!d.rechargeUrl} onClick={d.openRecharge}>
            前往充值 <ArrowUpRight size={15} aria-hidden="true" />
          </button>
        </section>

        <section className="panel model-card" aria-label="当前模型">
          <span className="kicker">
            <Cpu size={13} aria-hidden="true" /> 当前模型
          </span>
          <strong className="model-value" data-testid="current-model">
            {textValue(p?.model) || '尚未配置模型'}
          </strong>
          <span className="model-provider" data-testid="current-provider">
            {textValue(p?.name) || '等待添加供应商'}
          </span>
          <dl className="model-facts">
            <dt>API 地址</dt>
            <dd>{textValue(p?.baseUrl) ? <PathText text={textValue(p?.baseUrl)} /> : '请前往模型页添加配置'}</dd>
            <dt>Corvane 直接配置</dt>
            <dd>
              当前模型连接直接写入 Claude Code 的 settings.json。<span className="badge"> 本机生效</span>
            </dd>
          </dl>
          <button type="button" className="btn btn-primary" onClick={onOpenModels}>
            {p ? '管理模型配置' : '添加模型配置'}
          </button>
        </section>
      </div>

      <footer className="panel dashboard-foot">
        <span className="pulse-dot" aria-hidden="true" />
        <div>
          <strong>{d.relayAuthorised ? '余额授权已就绪' : p ? '配置已就绪' : '等待配置'}</strong>
          <p>{d.relayAuthorised ? `${RELAY_HOST} 余额读取已启用` : 'Claude Code 将使用当前已启用的模型配置'}</p>
        </div>
        <button type="button" className="btn btn-ghost" onClick={onOpenInstall}>
          安装与环境管理
        </button>
      </footer>
    </section>
  );
}
