// Finance: the relay's downstream consumption against the upstream cost, per upstream and in
// total, with an estimated gross margin.
import { CircleCheck, Settings, TriangleAlert, X } from 'lucide-react';
import { useState } from 'react';
import { errorText, isTimeout, joinUrl, requestOk } from '../api';
import { UPSTREAMS } from '../balances/providers';
import { amount, count } from '../format';
import { DialogFoot, ErrorBar, ModalBox, RefreshButton, useLoad } from '../parts';
import { addDays, beijingDateTime, beijingToday } from '../time';
import { useVisibleTick } from '../useTick';

export type Preset = 'today' | 'yesterday' | '7' | '30' | 'custom';

interface FinanceQuery {
  start: string;
  end: string;
  preset: Preset;
}

interface FinanceProvider {
  id: string;
  name?: string;
  status?: string;
  channelIds?: number[];
  booked?: number;
  localRequests?: number;
  cost?: number | null;
  amount?: number | null;
  currency?: string;
  rate?: number;
  requests?: number | null;
  profit?: number | null;
  margin?: number | null;
  source?: string;
  note?: string;
  timezoneVerified?: boolean;
}

interface FinanceStats {
  ok: boolean;
  range?: { start?: string; end?: string };
  generatedAt?: string;
  summary?: {
    booked?: number;
    requests?: number;
    cost?: number;
    profit?: number | null;
    margin?: number | null;
    complete?: boolean;
    completeProviders?: number;
    trackedProviders?: number;
  };
  providers?: FinanceProvider[];
  source?: { localRangeComplete?: boolean; formula?: string; scope?: string; limitation?: string };
  untracked?: { requests?: number; amount?: number };
  settings?: { rates?: Record<string, unknown>; revenueRate?: unknown; [member: string]: unknown };
}

/** The dates a preset asks for, in Beijing days. */
export function presetRange(preset: Exclude<Preset, 'custom'>, today: string): { start: string; end: string } {
  switch (preset) {
    case 'today':
      return { start: today, end: today };
    case 'yesterday': {
      const y = addDays(today, -1);
      return { start: y, end: y };
    }
    default:
      return { start: addDays(today, -(Number(preset) - 1)), end: today };
  }
}

const PRESETS: { id: Exclude<Preset, 'custom'>; label: string }[] = [
  { id: 'today', label: '今天' },
  { id: 'yesterday', label: '昨天' },
  { id: '7', label: '近 7 天' },
  { id: '30', label: '近 30 天' },
];

const TAG: Record<string, string> = { ok: '账单已取', partial: '部分账单', unlinked: '待关联渠道' };
const yuanOf = (v: unknown) => `¥${amount(v)}`;

export function FinanceSection({ base }: { base: string }) {
  const today = beijingToday();
  const [query, setQuery] = useState<FinanceQuery>(() => ({ ...presetRange('today', today), preset: 'today' }));
  const [fieldStart, setFieldStart] = useState(query.start);
  const [fieldEnd, setFieldEnd] = useState(query.end);
  const [dialog, setDialog] = useState(false);
  const [refresh, setRefresh] = useState(0);
  const { answer, setAnswer, loading, error } = useLoad<FinanceStats>(
    (signal) => {
      const qs = new URLSearchParams({ start: query.start, end: query.end }).toString();
      return requestOk(joinUrl(base, `/finance-stats?${qs}`), { admin: true, noCache: true, timeoutMs: 50000, signal }, '统计查询失败');
    },
    (err) => (isTimeout(err) ? '查询超时，请稍后重试' : errorText(err, '统计查询失败')),
    [base, query.start, query.end, refresh],
  );

  useVisibleTick(60000, () => setRefresh((n) => n + 1));

  const choose = (preset: Exclude<Preset, 'custom'>) => {
    const r = presetRange(preset, beijingToday());
    setFieldStart(r.start);
    setFieldEnd(r.end);
    setAnswer(null);
    setQuery({ ...r, preset });
  };

  const s = answer?.summary;
  const providers = answer?.providers ?? [];
  const tracked = typeof s?.trackedProviders === 'number' ? s.trackedProviders : providers.filter((p) => (p.channelIds ?? []).length > 0).length;
  const incomplete = s?.complete === false;
  const profit = s?.profit;
  const untracked = answer?.untracked;

  return (
    <div className="finance">
      <div className="stats-head card">
        <div>
          <span className="kicker">REVENUE / COST / MARGIN</span>
          <h2>每一笔消耗，都有成本。</h2>
          <p>已接入上游的经营对照 · 人民币估算</p>
        </div>
        <div className="stats-head-side">
          <button type="button" disabled={!answer || loading} onClick={() => setDialog(true)}>
            <Settings size={14} aria-hidden="true" />
            计算设置
          </button>
          <RefreshButton loading={loading} idle="刷新统计" busy="同步中" onClick={() => setRefresh((n) => n + 1)} />
        </div>
      </div>
      <div className="finance-toolbar card">
        <div className="presets">
          {PRESETS.map((p) => (
            <button key={p.id} type="button" className={query.preset === p.id ? 'active' : undefined} onClick={() => choose(p.id)}>
              {p.label}
            </button>
          ))}
        </div>
        <form
          className="period-form"
          onSubmit={(e) => {
            e.preventDefault();
            setAnswer(null);
            setQuery({ start: fieldStart, end: fieldEnd, preset: 'custom' });
          }}
        >
          <input type="date" aria-label="开始日期" required max={fieldEnd || today} value={fieldStart} onChange={(e) => setFieldStart(e.target.value)} />
          <span>—</span>
          <input type="date" aria-label="结束日期" required min={fieldStart} max={today} value={fieldEnd} onChange={(e) => setFieldEnd(e.target.value)} />
          <button type="submit">查询</button>
        </form>
      </div>
      {error && (
        <ErrorBar>
          {error}
          {answer && ' · 以下保留上次结果，金额未更新。'}
        </ErrorBar>
      )}
      <div className="period-line">
        <span>{answer?.range ? `${answer.range.start} 至 ${answer.range.end}` : '正在读取账单'} · 下游按北京时间</span>
        <span>
          {answer?.generatedAt ? `${beijingDateTime(answer.generatedAt, false)} 查询${error ? ' · 上次结果' : ' · 每 60 秒更新'}` : '查询不会调用模型'}
        </span>
      </div>
      <div className="figure-cards three">
        <div className="figure-card card">
          <span>下游账面消耗</span>
          <strong>{yuanOf(s?.booked)}</strong>
          <p>{answer ? `${count(s?.requests)} 次扣费全部计入 · ${tracked} 家已关联上游` : '读取中'}</p>
        </div>
        <div className="figure-card card">
          <span>{incomplete ? '已取得的上游成本' : '上游实际扣费成本'}</span>
          <strong>{yuanOf(s?.cost)}</strong>
          <p>{answer ? `${count(s?.completeProviders)} / ${tracked} 家账单已取得${incomplete ? ' · 尚有成本待补全' : ''}` : '读取中'}</p>
        </div>
        <div className="figure-card card">
          <span>账面毛利</span>
          <strong className={typeof profit === 'number' && profit < 0 ? 'negative' : undefined}>
            {typeof profit === 'number' ? yuanOf(profit) : answer ? '待补全账单' : '—'}
          </strong>
          <p>{typeof s?.margin === 'number' ? `毛利率 ${amount(s.margin)}% · 额度收入折算` : '成本未齐时不把缺失金额按 0 计算'}</p>
        </div>
      </div>
      {answer?.source?.localRangeComplete === false && <p className="note warn">所选日期早于现有本地账单起点，历史下游消耗可能缺失，暂不计算毛利。</p>}
      <section className="card finance-table">
        <div className="daily-head">
          <h3>按上游看收支</h3>
          <span>采购系数可调整 · 当前均按人民币展示</span>
        </div>
        <div className="table-scroll">
          <table>
            <thead>
              <tr>
                <th>上游 / 数据范围</th>
                <th>下游账面消耗</th>
                <th>上游成本</th>
                <th>账面毛利</th>
              </tr>
            </thead>
            <tbody>
              {!answer ? (
                <tr>
                  <td colSpan={4} className="muted">
                    {error ? '暂未取得统计数据' : '正在核对下游消耗与上游账单…'}
                  </td>
                </tr>
              ) : (
                providers.map((p) => (
                  <tr key={p.id}>
                    <td>
                      <span className={`status-dot status-${p.status}`} aria-hidden="true" />
                      <strong>{p.name ?? p.id}</strong> <span className="tag">{TAG[p.status ?? ''] ?? '查询失败'}</span>
                      <small>
                        {(p.channelIds ?? []).length ? `渠道 ${(p.channelIds ?? []).map((c) => `#${c}`).join(' / ')}` : '未关联 · 不计入汇总'}
                      </small>
                    </td>
                    <td>
                      {yuanOf(p.booked)}
                      <small>{count(p.localRequests)} 次扣费 · 全部计入</small>
                    </td>
                    <td>
                      {p.status === 'partial' && '≥ '}
                      {typeof p.cost === 'number' ? yuanOf(p.cost) : '—'}
                      <small>
                        {typeof p.amount === 'number' ? `${p.currency === 'USD' ? '$' : '¥'}${amount(p.amount)} × ${p.rate}` : '未取得成本'}
                        {typeof p.requests === 'number' && ` 上游 ${count(p.requests)} 次${p.requests !== p.localRequests ? ' · 与下游笔数不同' : ''}`}
                      </small>
                    </td>
                    <td>
                      <span className={typeof p.profit === 'number' ? (p.profit < 0 ? 'negative' : 'positive') : undefined}>
                        {typeof p.profit === 'number' ? yuanOf(p.profit) : '待补全'}
                      </span>
                      <small>{typeof p.margin === 'number' ? `毛利率 ${amount(p.margin)}%` : '暂不推算毛利率'}</small>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
      </section>
      {answer && (
        <section className="card sources">
          {providers.map((p) => (
            <details key={p.id} open={p.status !== 'ok' || p.timezoneVerified !== true}>
              <summary>
                {p.status === 'ok' ? <CircleCheck size={14} aria-hidden="true" /> : <TriangleAlert size={14} aria-hidden="true" />}
                {p.name ?? p.id} · {p.source || '成本查询'}
              </summary>
              <p>{p.note}</p>
            </details>
          ))}
        </section>
      )}
      <section className="definition card">
        <h3>这笔毛利怎么算</h3>
        <p>{answer?.source?.formula}</p>
        <p>
          {answer?.source?.scope} {answer?.source?.limitation}
        </p>
        <p>
          上下游分别汇总各自账单，尚未逐笔匹配请求。
          {untracked && Number(untracked.requests) > 0
            ? `另有其他渠道 ${count(untracked.requests)} 次扣费、¥${amount(untracked.amount)}，因未接入对应上游成本，单独列示。`
            : '未关联上游未计入汇总，不等于其成本为零。'}
        </p>
      </section>
      {dialog && answer && (
        <FinanceSettings
          base={base}
          settings={answer.settings ?? {}}
          onClose={() => setDialog(false)}
          onSaved={() => {
            setDialog(false);
            setAnswer(null);
            setRefresh((n) => n + 1);
          }}
        />
      )}
    </div>
  );
}

function FinanceSettings({
  base,
  settings,
  onClose,
  onSaved,
}: {
  base: string;
  settings: NonNullable<FinanceStats['settings']>;
  onClose(): void;
  onSaved(): void;
}) {
  const [rates, setRates] = useState<Record<string, string>>(() => {
    const out: Record<string, string> = {};
    for (const [k, v] of Object.entries(settings.rates ?? {})) out[k] = String(v);
    for (const u of UPSTREAMS) if (out[u.id] === undefined) out[u.id] = '1';
    return out;
  });
  const [revenue, setRevenue] = useState(String(settings.revenueRate ?? 1));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      const numbers = Object.fromEntries(Object.entries(rates).map(([k, v]) => [k, Number(v)]));
      await requestOk(
        joinUrl(base, '/finance-stats/settings'),
        { admin: true, method: 'POST', timeoutMs: 15000, body: { ...settings, rates: numbers, revenueRate: Number(revenue) } },
        '保存失败',
      );
      onSaved();
    } catch (err) {
      setError(errorText(err, '保存失败'));
    } finally {
      setSaving(false);
    }
  };

  const numberField = (label: string, hint: string, value: string, set: (v: string) => void) => (
    <label className="field" key={label}>
      <span>
        {label} <small>{hint}</small>
      </span>
      <input type="number" required min="0.000001" max="1000" step="any" value={value} onChange={(e) => set(e.target.value)} />
    </label>
  );

  return (
    <div className="modal-backdrop">
      <ModalBox className="modal" labelledBy="finance-settings-title" onEscape={saving ? null : onClose} onSubmit={() => void save()}>
        <div className="modal-head">
          <div>
            <span className="kicker">只影响本页估算，不修改中转计价</span>
            <h2 id="finance-settings-title">收支计算设置</h2>
          </div>
          <button type="button" className="icon-button" aria-label="关闭统计设置" disabled={saving} onClick={onClose}>
            <X size={18} />
          </button>
        </div>
        <p className="note">按你的采购方式，美元额度也按人民币 1:1 计算。以后采购价变化，可以在这里调整；新系数会用于当前查询的整个日期范围。</p>
        <div className="form-grid">
          {UPSTREAMS.map((u) => numberField(u.name, '1 单位上游额度的人民币成本', rates[u.id] ?? '1', (v) => setRates((r) => ({ ...r, [u.id]: v }))))}
          {numberField('下游收入折算系数', '每消耗 ¥1 额度对应的收入', revenue, setRevenue)}
        </div>
        <p className="note">例如充值 100 元获得 120 元额度，可填 0.833333。此项仍是估算，不会读取或改变客户余额。</p>
        <DialogFoot error={error} saving={saving} save="保存设置" onClose={onClose} />
      </ModalBox>
    </div>
  );
}
