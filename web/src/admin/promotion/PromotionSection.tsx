// The promotion review: staff check 淘宝 orders, approve them with the confirmed tier or reject
// them, and read the ledger of claimed gifts. Its service lives on the page's own origin.
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, segment } from '../api';
import { countOrDash, isVisible, yuan } from '../format';
import { ErrorBar, NoticeBar, RefreshButton } from '../parts';
import { beijingParts } from '../time';
import { useVisibleTick } from '../useTick';

const PROMOTION_PATH = '/corvane-api/admin/double11/';
export const LOGIN_EXPIRED = '后台登录已过期，请重新登录 Corvane 后台';

type Status = 'pending' | 'approved' | 'claimed' | 'rejected';
const STATUS_LABEL: Record<Status, string> = { pending: '待审核', approved: '待拆红包', claimed: '已领取', rejected: '已驳回' };
const STATUSES = Object.keys(STATUS_LABEL) as Status[];
const TIERS = [
  { tier: '9.9', range: '28.88–38.88' },
  { tier: '29.9', range: '38.88–88.88' },
];

interface Order {
  id: string;
  orderNumber?: string;
  userId?: string | number;
  status?: Status;
  createdAt?: string;
  tier?: string;
  range?: { min: number; max: number };
  reason?: string;
  rewardCents?: number | null;
  reviewer?: string;
  reviewedAt?: string;
}

interface OrdersAnswer {
  orders: Order[];
  policy?: { tiers?: Record<string, { min: number; max: number }> };
}

interface Ledger {
  summary?: { recipientCount?: number; packetCount?: number; totalGiftCents?: number; lastClaimedAt?: string };
  matched?: { packetCount?: number; recipientCount?: number; totalGiftCents?: number };
  rows?: {
    id: string;
    username?: string;
    userId?: string | number;
    orderNumber?: string;
    tier?: string;
    submittedAt?: string;
    reviewedAt?: string;
    claimedAt?: string;
    amountCents?: number;
  }[];
  page?: number;
  totalPages?: number;
  pageSize?: number;
}

/** One request to the promotion service on this page's origin, with the browser's cookies. */
export async function promotionRequest(action: string, body?: unknown): Promise<any> {
  const init: RequestInit = { credentials: 'same-origin', headers: { 'Content-Type': 'application/json' } };
  if (body !== undefined) {
    init.method = 'POST';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(new URL(PROMOTION_PATH + action, location.origin).href, init);
  if (res.status === 401) throw new Error(LOGIN_EXPIRED);
  let data: any = null;
  try {
    data = await res.json();
  } catch {
    data = null;
  }
  if (!res.ok) {
    const m = data && typeof data.error === 'string' && data.error.trim() ? data.error : '红包审核服务暂不可用';
    throw new Error(m);
  }
  return data;
}

const when = (text: unknown) => {
  const p = beijingParts(text);
  return p ? `${p.date} ${p.time}` : '—';
};

function Stamp({ text }: { text: unknown }) {
  const p = beijingParts(text);
  if (!p) return <>—</>;
  return (
    <>
      {p.date}
      <small>{p.time}</small>
    </>
  );
}

export function PromotionSection() {
  const [view, setView] = useState<'review' | 'ledger'>('review');
  return (
    <div className="promotion">
      <div className="view-switch" role="group" aria-label="双十一后台视图">
        <button type="button" className={view === 'review' ? 'active' : undefined} onClick={() => setView('review')}>
          订单审核
        </button>
        <button type="button" className={view === 'ledger' ? 'active' : undefined} onClick={() => setView('ledger')}>
          领取统计
        </button>
      </div>
      {view === 'review' ? <Review /> : <LedgerView />}
    </div>
  );
}

function Review() {
  const [answer, setAnswer] = useState<OrdersAnswer | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [filter, setFilter] = useState<'all' | Status>('all');
  const [tier, setTier] = useState('');
  const [verified, setVerified] = useState(false);
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  const select = (id: string | null) => {
    if (id === selectedRef.current) return;
    setSelectedId(id);
    setTier('');
    setVerified(false);
    setReason('');
    setError('');
    setSuccess('');
  };

  const load = useCallback(async () => {
    try {
      const data = await promotionRequest('orders');
      const orders: Order[] = Array.isArray(data?.orders) ? data.orders : [];
      setAnswer({ ...data, orders });
      setError('');
      const keep = orders.find((o) => o.id === selectedRef.current);
      select(keep ? keep.id : (orders.find((o) => o.status === 'pending') ?? orders[0])?.id ?? null);
    } catch (err) {
      setError(errorText(err, '红包审核服务暂不可用'));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);
  useVisibleTick(10000, () => void load());

  const orders = answer?.orders ?? [];
  const selected = orders.find((o) => o.id === selectedId) ?? null;

  const decide = async (decision: 'approve' | 'reject') => {
    if (!selected || busy) return;
    if (decision === 'approve' && (!tier || !verified)) {
      setError('请先选择规格并确认已核验真实淘宝订单');
      return;
    }
    if (decision === 'reject' && !reason.trim()) {
      setError('请填写驳回原因');
      return;
    }
    const seg = segment(selected.id);
    if (seg === null) return;
    setBusy(true);
    setError('');
    setSuccess('');
    try {
      await promotionRequest(`orders/${seg}/review`, { decision, tier, verified, reason });
      setSuccess(decision === 'approve' ? '审核已通过，用户弹窗将在约 3 秒内切换为拆红包画面。此时尚未发放赠金。' : '已驳回，原因已反馈给用户。');
      setTier('');
      setVerified(false);
      setReason('');
      await load();
    } catch (err) {
      setError(errorText(err, '红包审核服务暂不可用'));
    } finally {
      setBusy(false);
    }
  };

  const range = tier ? answer?.policy?.tiers?.[tier] : undefined;
  const listed = filter === 'all' ? orders : orders.filter((o) => o.status === filter);

  return (
    <>
      <div className="grey-band">
        <span>
          <strong>正式活动 · 全体正常登录用户</strong>
          <small>真实订单 / 真实赠金 / 不接受 TEST 测试编号</small>
        </span>
        <button type="button" disabled={busy} onClick={() => void load()}>
          <RefreshCw size={14} aria-hidden="true" />
          刷新列表
        </button>
      </div>
      <div className="figure-cards">
        {STATUSES.map((s) => (
          <div key={s} className="figure-card card">
            <span>{STATUS_LABEL[s]}</span>
            <strong>{orders.filter((o) => o.status === s).length}</strong>
          </div>
        ))}
      </div>
      {error && <ErrorBar>{error}</ErrorBar>}
      {success && <NoticeBar>{success}</NoticeBar>}
      <div className="review-grid">
        <section className="card" aria-label="订单申请">
          <h3>订单申请</h3>
          <div className="presets">
            {(['all', ...STATUSES] as const).map((f) => (
              <button key={f} type="button" className={filter === f ? 'active' : undefined} onClick={() => setFilter(f)}>
                {f === 'all' ? '全部' : STATUS_LABEL[f]}
              </button>
            ))}
          </div>
          {listed.length === 0 ? (
            <p className="muted">暂无申请。用户在充值页提交订单后，将显示在这里。</p>
          ) : (
            <div className="order-list">
              {listed.map((o) => (
                <button key={o.id} type="button" className={`order-entry${o.id === selectedId ? ' selected' : ''}`} onClick={() => select(o.id)}>
                  <strong>{o.orderNumber}</strong>
                  <span className={`tag status-${o.status}`}>{o.status ? STATUS_LABEL[o.status] : ''}</span>
                  <small>用户 ID {o.userId}</small>
                  <small>{when(o.createdAt)}</small>
                  {typeof o.rewardCents === 'number' && <small>已发赠金 ¥{yuan(o.rewardCents)}</small>}
                </button>
              ))}
            </div>
          )}
        </section>
        <section className="card review-detail" aria-label="审核详情">
          <h3>审核详情</h3>
          {!selected ? (
            <p className="muted">选择一条申请，查看订单与购买规格。</p>
          ) : (
            <>
              <dl className="facts">
                <dt>淘宝订单号</dt>
                <dd>{selected.orderNumber}</dd>
                <dt>申请用户</dt>
                <dd>ID {selected.userId}</dd>
                <dt>提交时间</dt>
                <dd>{when(selected.createdAt)}</dd>
                <dt>状态</dt>
                <dd>{selected.status ? STATUS_LABEL[selected.status] : ''}</dd>
              </dl>
              {selected.status === 'pending' ? (
                <div className="review-form">
                  <p className="note">请在淘宝后台核对本商品的已付款订单、购买规格、订单归属及退款状态。本系统不会自动向淘宝验单。</p>
                  <fieldset className="tier-choice">
                    <legend>确认购买规格</legend>
                    {TIERS.map((t) => (
                      <label key={t.tier} className={tier === t.tier ? 'chosen' : undefined}>
                        <input type="radio" name="tier" value={t.tier} checked={tier === t.tier} onChange={() => setTier(t.tier)} />
                        <strong>¥{t.tier}</strong>
                        <small>赠金总范围 {t.range}</small>
                      </label>
                    ))}
                  </fieldset>
                  <div className="range-box">
                    <span>本单实际可抽区间</span>
                    <strong>{range ? `¥${yuan(range.min)}–${yuan(range.max)}` : '请先选择规格'}</strong>
                    <small>按确认的购买规格，在对应完整金额区间内等概率随机抽取。</small>
                  </div>
                  <label className="check">
                    <input type="checkbox" checked={verified} onChange={(e) => setVerified(e.target.checked)} />
                    我已核对：该订单已付款、属于此申请人、购买规格一致，且未退款。
                  </label>
                  {/* Marked unavailable until a tier and the tick are given; a press still says what is missing. */}
                  <button
                    type="button"
                    className="primary"
                    disabled={busy}
                    aria-disabled={!tier || !verified}
                    onClick={() => void decide('approve')}
                  >
                    通过审核，允许用户拆红包
                  </button>
                  <label className="field">
                    <span>驳回原因</span>
                    <textarea rows={3} maxLength={200} placeholder="仅驳回时必填，最多 200 字" value={reason} onChange={(e) => setReason(e.target.value)} />
                  </label>
                  <button type="button" className="danger" disabled={busy} onClick={() => void decide('reject')}>
                    驳回申请
                  </button>
                </div>
              ) : (
                <div className="review-done">
                  <strong>{selected.status ? STATUS_LABEL[selected.status] : ''}</strong>
                  {selected.range && (
                    <p>
                      {selected.tier} 元规格 · ¥{yuan(selected.range.min)}–{yuan(selected.range.max)}
                    </p>
                  )}
                  {selected.reason && <p>{selected.reason}</p>}
                  {typeof selected.rewardCents === 'number' && <p>已发赠金：¥{yuan(selected.rewardCents)}</p>}
                  <p>
                    审核人：{selected.reviewer || '—'}
                    <br />
                    审核时间：{when(selected.reviewedAt)}
                  </p>
                </div>
              )}
            </>
          )}
        </section>
      </div>
      <p className="footnote">
        赠金仅增加站内可用额度，单独记录活动账本及系统日志，不计为现金充值收入。每位用户仅可成功参与一次。活动已向全体正常登录用户开放。
      </p>
    </>
  );
}

function LedgerView() {
  const [search, setSearch] = useState('');
  const [query, setQuery] = useState({ query: '', page: 1 });
  const [refresh, setRefresh] = useState(0);
  const [answer, setAnswer] = useState<Ledger | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const generation = useRef(0);

  useEffect(() => {
    const n = ++generation.current;
    setLoading(true);
    setError('');
    const qs = new URLSearchParams({ query: query.query, page: String(query.page) }).toString();
    void (async () => {
      try {
        const data = await promotionRequest(`statistics?${qs}`);
        if (n === generation.current) setAnswer(data);
      } catch (err) {
        if (n === generation.current) setError(errorText(err, '红包审核服务暂不可用'));
      } finally {
        if (n === generation.current) setLoading(false);
      }
    })();
  }, [query, refresh]);
  // Closing the view: nothing from a load still on its way is stored.
  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  const again = () => setRefresh((n) => n + 1);
  useVisibleTick(30000, again);
  useEffect(() => {
    const onFocus = () => isVisible() && again();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);

  const s = answer?.summary;
  const m = answer?.matched;
  const rows = answer?.rows ?? [];
  const page = answer?.page ?? query.page;
  const total = answer?.totalPages ?? 1;
  const last = beijingParts(s?.lastClaimedAt);
  const statusLine = error
    ? '加载失败，请重试。'
    : loading
      ? '正在加载领取记录…'
      : answer
        ? `共 ${countOrDash(m?.packetCount)} 笔 · ${countOrDash(m?.recipientCount)} 人 · 合计 ¥${yuan(m?.totalGiftCents)}`
        : '暂无统计数据';

  return (
    <>
      <div className="stats-head card">
        <div>
          <span className="kicker">双十一 / 领取账本</span>
          <h2>每一笔赠金，都有记录。</h2>
          <p>统计正式活动已入账赠金，时间统一为北京时间。</p>
        </div>
        <RefreshButton loading={loading} idle="刷新统计" disabled={loading} onClick={again} />
      </div>
      <div className="figure-cards">
        <div className="figure-card card">
          <span>领取人数</span>
          <strong>
            {countOrDash(s?.recipientCount)}
            <small>人</small>
          </strong>
        </div>
        <div className="figure-card card">
          <span>已领红包</span>
          <strong>
            {countOrDash(s?.packetCount)}
            <small>笔</small>
          </strong>
        </div>
        <div className="figure-card card">
          <span>累计赠金</span>
          <strong>{typeof s?.totalGiftCents === 'number' ? `¥${yuan(s.totalGiftCents)}` : '—'}</strong>
        </div>
        <div className="figure-card card">
          <span>最近领取</span>
          <strong>
            {last ? last.date : '—'}
            {last && <small>{last.time}</small>}
          </strong>
        </div>
      </div>
      <section className="card ledger" aria-label="领取明细">
        <div className="daily-head">
          <h3>领取明细</h3>
          <span>按领取时间从新到旧排列</span>
        </div>
        <form
          className="period-form"
          onSubmit={(e) => {
            e.preventDefault();
            setQuery({ query: search.trim(), page: 1 });
          }}
        >
          <label className="field">
            <span>查询用户或订单</span>
            <input maxLength={100} placeholder="用户名、用户 ID 或订单号" value={search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          <button type="submit" disabled={loading}>
            查询
          </button>
        </form>
        {error && (
          <div className="error-bar" role="alert">
            {error}
            <button type="button" onClick={again}>
              重试
            </button>
          </div>
        )}
        <p className="status-line" role="status">
          {statusLine}
        </p>
        {answer && !loading && !error && (
          <>
            <div className="table-scroll" role="region" aria-label="领取明细表，可左右滚动" tabIndex={0}>
              <table>
                <caption className="sr-only">正式活动领取记录，时间为北京时间</caption>
                <thead>
                  <tr>
                    <th>用户</th>
                    <th>淘宝订单号</th>
                    <th>购买规格</th>
                    <th>提交时间</th>
                    <th>审核时间</th>
                    <th>领取时间</th>
                    <th>领取金额</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.length === 0 ? (
                    <tr>
                      <td colSpan={7} className="muted">
                        {query.query ? '没有找到匹配的领取记录，试试其他用户名或订单号。' : '还没有领取记录。用户拆开红包并入账后，会显示在这里。'}
                      </td>
                    </tr>
                  ) : (
                    rows.map((r) => (
                      <tr key={r.id}>
                        <td>
                          {r.username || '用户信息已移除'}
                          <small>ID {r.userId}</small>
                        </td>
                        <td>{r.orderNumber}</td>
                        <td>¥{r.tier}</td>
                        <td>
                          <Stamp text={r.submittedAt} />
                        </td>
                        <td>
                          <Stamp text={r.reviewedAt} />
                        </td>
                        <td>
                          <Stamp text={r.claimedAt} />
                        </td>
                        <td>¥{yuan(r.amountCents)}</td>
                      </tr>
                    ))
                  )}
                </tbody>
              </table>
            </div>
            <div className="pager">
              <span>
                第 {page} / {total} 页 · 每页 {answer.pageSize ?? rows.length} 笔
              </span>
              <button type="button" disabled={page <= 1} onClick={() => setQuery((q) => ({ ...q, page: q.page - 1 }))}>
                上一页
              </button>
              <button type="button" disabled={page >= total} onClick={() => setQuery((q) => ({ ...q, page: q.page + 1 }))}>
                下一页
              </button>
            </div>
          </>
        )}
      </section>
      <p className="footnote">
        仅统计已入账记录；待审核、待拆红包和驳回申请请在“订单审核”中查看。领取人数按用户 ID 去重，累计赠金按实际账本金额汇总。
      </p>
    </>
  );
}
