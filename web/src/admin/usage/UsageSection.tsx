// Usage statistics of the relay: today's figures, a daily chart over a period and a daily table.
import { useEffect, useState } from 'react';
import { errorText, isTimeout, joinUrl, requestOk } from '../api';
import { count } from '../format';
import { ErrorBar, RefreshButton, useLoad } from '../parts';
import { addDays, beijingClock, beijingToday, daysBetween, isDay } from '../time';
import { useVisibleTick } from '../useTick';

export type UsageQuery = { days: number } | { start: string; end: string };

interface DayRecord {
  day: string;
  available?: boolean;
  activeUsers?: number;
  requests?: number;
  successfulRequests?: number;
  failedRequests?: number;
  successRate?: number | null;
}

interface UsageStats {
  ok: boolean;
  days: DayRecord[];
  today?: DayRecord;
  yesterday?: DayRecord;
  summary?: { activeUsers?: number; requests?: number };
  range?: { start?: string; end?: string };
  source?: { hasData?: boolean; earliestRecordedAt?: string; scope?: string; limitation?: string };
  generatedAt?: string;
}

export const RANGE_REFUSED = '请选择不晚于今天、起止顺序正确且不超过 90 天的日期范围。';
type Metric = 'activeUsers' | 'requests';

/** Whether a chosen period is acceptable: both dates, in order, not after today, at most 90 days. */
export function periodAccepted(start: string, end: string, today: string): boolean {
  if (!isDay(start) || !isDay(end)) return false;
  return start <= end && end <= today && daysBetween(start, end) < 90;
}

const queryString = (q: UsageQuery): string =>
  new URLSearchParams('days' in q ? { days: String(q.days) } : { start: q.start, end: q.end }).toString();

/** A bar's height in percent of the scale: at least 2 % for a value above 0. */
export function barHeight(value: number, scale: number): number {
  if (!(value > 0)) return 0;
  return Math.max(2, (value / scale) * 100);
}

const numOf = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function UsageSection({ base }: { base: string }) {
  const today = beijingToday();
  const [query, setQuery] = useState<UsageQuery>({ days: 30 });
  const [start, setStart] = useState(addDays(today, -29));
  const [end, setEnd] = useState(today);
  const [metric, setMetric] = useState<Metric>('activeUsers');
  const [selectedDay, setSelectedDay] = useState('');
  const [refresh, setRefresh] = useState(0);
  const qs = queryString(query);

  const { answer, setAnswer, loading, error, setError } = useLoad<UsageStats>(
    (signal) =>
      requestOk(joinUrl(base, `/usage-stats?${qs}`), { admin: true, noCache: true, timeoutMs: 25000, signal }, '无法加载统计数据', (d) =>
        Array.isArray(d.days),
      ),
    (err) => (isTimeout(err) ? '查询超时，请稍后重试。' : errorText(err, '统计服务连接失败')),
    [base, qs, refresh],
  );

  useEffect(() => {
    setAnswer(null);
    setSelectedDay('');
  }, [base, qs, setAnswer]);

  useVisibleTick(60000, () => setRefresh((n) => n + 1));

  const preset = (n: number) => {
    setQuery({ days: n });
    setStart(addDays(today, -(n - 1)));
    setEnd(today);
  };
  const choosePeriod = () => {
    if (!periodAccepted(start, end, beijingToday())) {
      setError(RANGE_REFUSED);
      return;
    }
    setQuery({ start, end });
  };

  const days = answer?.days ?? [];
  const scale = Math.max(1, ...days.filter((d) => d.available).map((d) => numOf(d[metric])));
  const unit = metric === 'activeUsers' ? '人' : '次';
  const detail = days.find((d) => d.day === selectedDay) ?? days[days.length - 1];
  const earliest = answer?.source?.earliestRecordedAt ? beijingToday(Date.parse(answer.source.earliestRecordedAt)) : '';
  const shownToday = answer?.today?.day || today;
  const t = answer?.today;

  const cards: { label: string; value: unknown; unit: string; line: string; strong?: boolean }[] = [
    { label: '今日使用人数', value: t?.activeUsers, unit: '人', line: `昨日 ${count(answer?.yesterday?.activeUsers)} 人 · 同一账号只计一次`, strong: true },
    { label: '今日请求总量', value: t?.requests, unit: '次', line: '成功与错误调用日志合计' },
    {
      label: '今日成功请求',
      value: t?.successfulRequests,
      unit: '次',
      line: typeof t?.successRate === 'number' ? `成功占比 ${t.successRate}%` : '暂无成功率数据',
    },
    { label: '今日失败请求', value: t?.failedRequests, unit: '次', line: '仅统计已记录的错误调用' },
  ];

  return (
    <div className="stats usage">
      <div className="stats-head card">
        <div>
          <span className="kicker">PELLOW API / DAILY ACTIVITY</span>
          <h2>每天，有多少人在使用。</h2>
          <p>北京时间 · {shownToday} · 按账号去重</p>
        </div>
        <div className="stats-head-side">
          <span>{answer?.generatedAt ? `${beijingClock(answer.generatedAt)} 更新 · 每分钟刷新` : '正在读取调用统计'}</span>
          <RefreshButton loading={loading} idle="刷新统计" busy="读取中" onClick={() => setRefresh((n) => n + 1)} />
        </div>
      </div>
      {error && (
        <ErrorBar>
          {error}
          {answer && ' 当前保留上次成功读取的数据。'}
        </ErrorBar>
      )}
      <div className="figure-cards">
        {cards.map((c) => (
          <div key={c.label} className={`figure-card card${c.strong ? ' strong' : ''}`}>
            <span>{c.label}</span>
            <strong>
              {answer && t ? count(c.value) : '—'}
              <small>{c.unit}</small>
            </strong>
            <p>{answer ? c.line : '等待统计数据'}</p>
          </div>
        ))}
      </div>
      <section className="history card" aria-label="每日使用趋势">
        <div className="history-head">
          <div>
            <span className="kicker">HISTORY</span>
            <h3>每日使用趋势</h3>
          </div>
          <div className="presets">
            {[7, 30, 90].map((n) => (
              <button key={n} type="button" className={'days' in query && query.days === n ? 'active' : undefined} onClick={() => preset(n)}>
                近 {n} 天
              </button>
            ))}
          </div>
        </div>
        <form
          className="period-form"
          onSubmit={(e) => {
            e.preventDefault();
            choosePeriod();
          }}
        >
          <label>
            <span>开始日期</span>
            <input type="date" min="2000-01-01" max={today} value={start} onChange={(e) => setStart(e.target.value)} />
          </label>
          <span>至</span>
          <label>
            <span>结束日期</span>
            <input type="date" min="2000-01-01" max={today} value={end} onChange={(e) => setEnd(e.target.value)} />
          </label>
          <button type="submit">查询日期</button>
          <small>单次最多 90 天</small>
        </form>
        <div className="metric-switch" role="group" aria-label="图表指标">
          <button type="button" className={metric === 'activeUsers' ? 'active' : undefined} onClick={() => setMetric('activeUsers')}>
            使用人数
          </button>
          <button type="button" className={metric === 'requests' ? 'active' : undefined} onClick={() => setMetric('requests')}>
            请求次数
          </button>
        </div>
        {!answer ? (
          <p className="muted">{error ? '统计数据未加载，请点击刷新重试。' : '正在汇总中转站调用记录…'}</p>
        ) : (
          <>
            <p className="period-summary">
              期间去重 {count(answer.summary?.activeUsers)} 人 / 共 {count(answer.summary?.requests)} 次请求
            </p>
            {answer.source?.hasData === false && <p className="note">暂未发现调用日志。有用户发起并记录请求后，这里会自动更新。</p>}
            <div className="chart" role="list">
              {days.map((d) => {
                const value = numOf(d[metric]);
                const label = d.available ? `${d.day}：${count(value)}${unit}` : `${d.day}：无历史记录`;
                const tip = d.available ? `${d.day} · ${count(d.activeUsers)} 人 / ${count(d.requests)} 次` : '无历史记录';
                return (
                  <button
                    key={d.day}
                    type="button"
                    role="listitem"
                    className={`chart-column${d.day === (detail?.day ?? '') ? ' selected' : ''}`}
                    aria-label={label}
                    title={tip}
                    onClick={() => setSelectedDay(d.day)}
                  >
                    <span className="bar" style={{ height: `${d.available ? barHeight(value, scale) : 0}%` }} />
                  </button>
                );
              })}
            </div>
            <div className="chart-axis">
              <span>{answer.range?.start}</span>
              <span>点击日期柱查看当天数据</span>
              <span>{answer.range?.end}</span>
            </div>
            {detail && (
              <p className="chart-detail">
                <strong>{detail.day}</strong>{' '}
                {detail.available
                  ? `使用 ${count(detail.activeUsers)} 人 · 请求 ${count(detail.requests)} 次 · 失败 ${count(detail.failedRequests)} 次`
                  : '此日期早于现存调用日志，无法回溯。'}
              </p>
            )}
          </>
        )}
      </section>
      {answer && (
        <section className="daily card" aria-label="每日明细">
          <div className="daily-head">
            <span className="kicker">DAILY REPORT</span>
            <h3>每日明细</h3>
            <span>
              {answer.range?.start} — {answer.range?.end}
            </span>
          </div>
          <div className="table-scroll">
            <table>
              <thead>
                <tr>
                  <th>日期（北京）</th>
                  <th>使用人数</th>
                  <th>请求总量</th>
                  <th>成功请求</th>
                  <th>失败请求</th>
                  <th>成功率</th>
                </tr>
              </thead>
              <tbody>
                {[...days].reverse().map((d) => (
                  <tr key={d.day}>
                    <td>
                      {d.day}
                      {d.day === shownToday && <span className="tag on">今天</span>}
                      {earliest && d.day === earliest && <span className="tag">日志起始日</span>}
                    </td>
                    <td>{d.available ? count(d.activeUsers) : '—'}</td>
                    <td>{d.available ? count(d.requests) : '—'}</td>
                    <td>{d.available ? count(d.successfulRequests) : '—'}</td>
                    <td>{d.available ? count(d.failedRequests) : '—'}</td>
                    <td>{d.available && typeof d.successRate === 'number' ? `${d.successRate}%` : '—'}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </section>
      )}
      <section className="definition card">
        <h3>统计口径</h3>
        <p>{answer?.source?.scope || '同一天，同一个账号无论使用多少个 API Key、发起多少次请求，都只计 1 人。'}</p>
        <p>
          {answer?.source?.limitation || '只读统计中转站现有调用日志，不影响请求转发与计费。'}
          {earliest && ` 现存调用日志始于 ${earliest}，起始日可能不完整。`}
        </p>
      </section>
    </div>
  );
}
