// The maker's admin service in memory, for the operator console's tests: every route of the
// console under /corvane-api/admin, the promotion review under /corvane-api/admin/double11/,
// and a base under /corvane-api/down whose every route answers 503. Install it on a stub
// with `installAdminService(stub)`; the returned `admin` holds the data the routes serve,
// which a test may change at will.

const iso = (ms) => new Date(ms).toISOString();

export function adminData(now = Date.now()) {
  return {
    threads: [
      {
        id: 'u-1001',
        name: '小林',
        preview: '安装 Claude Code 时卡住了',
        time: iso(now - 5 * 60_000),
        unread: true,
        messages: [
          { id: 'm-1', from: 'user', text: '安装 Claude Code 时卡住了', time: iso(now - 6 * 60_000) },
          { id: 'm-2', from: 'owner', text: '请发一下日志截图', time: iso(now - 5 * 60_000) },
        ],
      },
      {
        id: 'u-1002',
        name: '阿青',
        preview: '余额显示不对',
        time: iso(now - 3 * 3600_000),
        unread: false,
        messages: [{ id: 'm-3', from: 'user', text: '余额显示不对', time: iso(now - 3 * 3600_000) }],
      },
    ],
    tutorials: { articles: [], updatedAt: '2026-12-01T08:00:00Z' },
    images: [],
    releases: {
      revision: 'r1',
      updatedAt: '2026-12-10T02:00:00Z',
      releases: [
        { id: 'corvane', name: 'Corvane', version: '1.0.18', enabled: true, downloadUrl: 'https://cos.example.test/corvane-1.0.18.exe', sha256: '', notes: '', packageHint: 'Corvane 安装包 (.exe)' },
        { id: 'git', name: 'Git', version: '2.47.1', enabled: true, downloadUrl: '', sha256: '', notes: '' },
        { id: 'claude-desktop', name: 'Claude Desktop', version: '1.2.0', label: '稳定版', releaseKey: 'cd-120', enabled: true, componentVersion: '2.0.1', downloadUrl: '', sha256: '', notes: '' },
        { id: 'claude-desktop-code', name: 'Claude Desktop Code 组件', version: '2.0.1', releaseKey: 'cdc-201', enabled: true, downloadUrl: '', sha256: '', notes: '' },
      ],
    },
    usage: null,
    balances: {
      ok: true,
      generatedAt: iso(now - 60_000),
      totals: [{ currency: 'CNY', amount: 1234.5, count: 3 }],
      providers: [
        { id: 'vllm', name: 'VLLM Proxy', host: 'vllm.example.test', status: 'ok', currency: 'CNY', amount: 800, channels: [{ id: 3, name: 'vllm-main', status: 1 }], settings: { mode: 'channel', channelId: 3, hasCredential: false }, rechargeUrl: 'https://vllm.example.test/wallet', updatedAt: iso(now - 60_000) },
        { id: 'shuai', name: 'SHUAI API', host: 'shuai.example.test', status: 'ok', currency: 'CNY', amount: 300.25, channels: [{ id: 4, name: 'shuai', status: 1 }], settings: { mode: 'account', channelId: 4, userId: '42', hasCredential: true }, rechargeUrl: 'https://shuai.example.test/wallet', updatedAt: iso(now - 60_000) },
        { id: 'chips', name: '薯条 AI', host: 'chips.example.test', status: 'ok', currency: 'CNY', amount: 134.25, channels: [], settings: { mode: 'channel', channelId: null }, rechargeUrl: 'https://chips.example.test/topup' },
        { id: 'supe', name: 'Supe AI', host: 'supe.example.test', status: 'needs_auth', currency: 'USD', amount: null, channels: [{ id: 7, name: 'supe-old', status: 2 }], settings: { mode: 'channel', channelId: null }, message: '请先关联渠道', rechargeUrl: 'https://supe.example.test/' },
        { id: 'aihub', name: 'AIHub', host: 'aihub.example.test', status: 'error', currency: 'CNY', amount: null, channels: [], settings: { mode: 'api_key', hasCredential: false }, manualKeySupported: true, message: '上游返回 401', rechargeUrl: 'https://aihub.example.test/pay' },
      ],
    },
    finance: {
      ok: true,
      range: { start: '', end: '' },
      generatedAt: iso(now - 30_000),
      summary: { booked: 1520.5, requests: 12873, cost: 980.1234, profit: 540.3766, margin: 35.54, complete: false, completeProviders: 2, trackedProviders: 3 },
      providers: [
        { id: 'vllm', name: 'VLLM Proxy', status: 'ok', channelIds: [3], booked: 900, localRequests: 8000, cost: 600, amount: 600, currency: 'CNY', rate: 1, requests: 8000, profit: 300, margin: 33.33, source: '账单接口', note: '按上游账单逐日汇总。', timezoneVerified: true },
        { id: 'shuai', name: 'SHUAI API', status: 'partial', channelIds: [4, 5], booked: 620.5, localRequests: 4873, cost: 380.1234, amount: 52.1, currency: 'USD', rate: 7.296, requests: 4870, profit: null, margin: null, source: '用量接口', note: '上游只返回部分日期。', timezoneVerified: false },
        { id: 'chips', name: '薯条 AI', status: 'unlinked', channelIds: [], booked: 0, localRequests: 0, cost: null, amount: null, currency: 'CNY', rate: 1, requests: null, profit: null, margin: null },
      ],
      source: { localRangeComplete: true, formula: '毛利 = 下游消耗 × 收入系数 − 上游成本', scope: '只计已关联渠道。', limitation: '上游账单可能延迟。' },
      untracked: { requests: 12, amount: 3.5 },
      settings: { rates: { vllm: 1, shuai: 7.296 }, revenueRate: 0.833333, note: 'kept' },
    },
    guard: {
      state: { enabled: false, applied: true, channelIds: [], channels: [], stats: { blocked: 12, forwarded: 340, errors: 0 } },
      channels: [
        { id: 3, name: 'vllm-main', status: 1 },
        { id: 4, name: 'shuai', status: 1 },
        { id: 9, name: 'backup', status: 2 },
      ],
    },
    promotion: {
      orders: [
        { id: 'o-1', orderNumber: '3901234567890', userId: 501, status: 'approved', createdAt: iso(now - 7200_000), tier: '9.9', range: { min: 2888, max: 3888 }, reviewer: 'admin', reviewedAt: iso(now - 3600_000) },
        { id: 'o-2', orderNumber: '3901234567891', userId: 502, status: 'pending', createdAt: iso(now - 3000_000) },
        { id: 'o-3', orderNumber: '3901234567892', userId: 503, status: 'pending', createdAt: iso(now - 1000_000) },
      ],
      policy: { tiers: { '9.9': { min: 2888, max: 3888 }, '29.9': { min: 3888, max: 8888 } } },
      ledger: {
        summary: { recipientCount: 2, packetCount: 2, totalGiftCents: 6420, lastClaimedAt: iso(now - 600_000) },
        rows: [
          { id: 'l-1', username: 'lin', userId: 501, orderNumber: '3901234567880', tier: '9.9', submittedAt: iso(now - 86400_000), reviewedAt: iso(now - 80000_000), claimedAt: iso(now - 600_000), amountCents: 3120 },
          { id: 'l-2', username: '', userId: 506, orderNumber: '3901234567881', tier: '29.9', submittedAt: iso(now - 90000_000), reviewedAt: iso(now - 86000_000), claimedAt: iso(now - 7200_000), amountCents: 3300 },
        ],
      },
    },
  };
}

const json = (body, status = 200) => ({ status, json: body });

/** Day records from `start` to `end` (YYYY-MM-DD), the first `unavailable` of them without logs. */
export function usageDays(start, end, { unavailable = 0, users = (i) => 10 + i } = {}) {
  const days = [];
  for (let t = Date.parse(`${start}T00:00:00Z`), i = 0; t <= Date.parse(`${end}T00:00:00Z`); t += 86400_000, i++) {
    const available = i >= unavailable;
    days.push({
      day: new Date(t).toISOString().slice(0, 10),
      available,
      activeUsers: available ? users(i) : 0,
      requests: available ? users(i) * 20 : 0,
      successfulRequests: available ? users(i) * 19 : 0,
      failedRequests: available ? users(i) : 0,
      successRate: available ? 95 : null,
    });
  }
  return days;
}

function usageAnswer(url, admin) {
  if (admin.usage) return admin.usage;
  const q = url.searchParams;
  const today = new Date(Date.now() + 8 * 3600_000).toISOString().slice(0, 10);
  const end = q.get('end') || today;
  const days = Number(q.get('days') || 0);
  const start = q.get('start') || new Date(Date.parse(`${end}T00:00:00Z`) - (days - 1) * 86400_000).toISOString().slice(0, 10);
  const list = usageDays(start, end, { unavailable: 2 });
  const last = list[list.length - 1];
  return {
    ok: true,
    days: list,
    today: last,
    yesterday: list[list.length - 2] ?? last,
    summary: { activeUsers: 128, requests: 5120 },
    range: { start, end },
    source: { hasData: true, earliestRecordedAt: `${list[2]?.day ?? start}T03:00:00+08:00` },
    generatedAt: new Date().toISOString(),
  };
}

export function installAdminService(stub, admin = adminData()) {
  stub.route((req, url) => {
    const p = req.path;
    if (p.startsWith('/down/')) return json({ ok: false, message: '服务维护中' }, 503);
    if (!p.startsWith('/admin/')) return undefined;
    const rest = p.slice('/admin'.length);
    const body = req.body ? JSON.parse(req.body) : undefined;

    // The promotion review on the page's own origin.
    if (rest.startsWith('/double11/')) {
      const action = rest.slice('/double11/'.length);
      const pr = admin.promotion;
      if (req.method === 'GET' && action === 'orders') return json({ orders: pr.orders, policy: pr.policy });
      const review = action.match(/^orders\/([^/]+)\/review$/);
      if (req.method === 'POST' && review) {
        const order = pr.orders.find((o) => o.id === decodeURIComponent(review[1]));
        if (!order) return json({ error: '订单不存在' }, 404);
        if (body.decision === 'approve') Object.assign(order, { status: 'approved', tier: body.tier, range: pr.policy.tiers[body.tier], reviewer: 'staff', reviewedAt: new Date().toISOString() });
        else Object.assign(order, { status: 'rejected', reason: body.reason, reviewer: 'staff', reviewedAt: new Date().toISOString() });
        return json({ ok: true });
      }
      if (req.method === 'GET' && action === 'statistics') {
        const query = url.searchParams.get('query') ?? '';
        const page = Number(url.searchParams.get('page') || 1);
        const rows = pr.ledger.rows.filter((r) => !query || `${r.username} ${r.userId} ${r.orderNumber}`.includes(query));
        const sum = rows.reduce((a, r) => a + r.amountCents, 0);
        return json({
          summary: pr.ledger.summary,
          matched: { packetCount: rows.length, recipientCount: new Set(rows.map((r) => r.userId)).size, totalGiftCents: sum },
          rows,
          page,
          totalPages: 3,
          pageSize: 20,
        });
      }
      return json({ error: '未知操作' }, 404);
    }

    if (rest === '/messages' && req.method === 'GET') return json(admin.threads);
    const thread = rest.match(/^\/messages\/([^/]+)(\/read|\/reply|\/files)?$/);
    if (thread) {
      const id = decodeURIComponent(thread[1]);
      const t = admin.threads.find((x) => x.id === id);
      if (req.method === 'DELETE' && !thread[2]) {
        admin.threads = admin.threads.filter((x) => x.id !== id);
        return json({ ok: true });
      }
      if (!t) return json({ ok: false }, 404);
      const time = new Date().toISOString();
      if (thread[2] === '/read') t.unread = false;
      if (thread[2] === '/reply') t.messages.push({ id: `r-${t.messages.length}`, from: 'owner', text: body.message, time });
      if (thread[2] === '/files') t.messages.push({ id: `f-${t.messages.length}`, from: 'owner', kind: 'file', fileName: body.fileName, mime: body.mime, data: body.data, time });
      return json({ ok: true });
    }

    if (rest === '/tutorials' && req.method === 'GET') return json({ ok: true, ...admin.tutorials });
    if (rest === '/tutorials' && req.method === 'POST') {
      admin.tutorials = { articles: body.articles, updatedAt: new Date().toISOString() };
      return json({ ok: true, updatedAt: admin.tutorials.updatedAt });
    }
    if (rest === '/tutorial-images' && req.method === 'POST') {
      admin.images.push(body);
      return json({ ok: true, url: `https://cdn.example.test/tutorials/${admin.images.length}.webp` });
    }

    if (rest === '/software-releases' && req.method === 'GET') return json({ ok: true, ...admin.releases });
    if (rest === '/software-releases' && req.method === 'POST') {
      if (body.revision !== admin.releases.revision) return json({ ok: false, message: '版本清单已被他人修改，请重新加载' }, 409);
      admin.releases = { releases: body.releases, revision: `r${Number(admin.releases.revision.slice(1)) + 1}`, updatedAt: new Date().toISOString() };
      return json({ ok: true, ...admin.releases });
    }

    if (rest === '/usage-stats' && req.method === 'GET') return json(usageAnswer(url, admin));

    if (rest === '/upstream-balances' && req.method === 'GET') return json(admin.balances);
    if (rest === '/upstream-balances/settings' && req.method === 'POST') {
      const p2 = admin.balances.providers.find((x) => x.id === body.id);
      if (p2) p2.settings = { mode: body.mode, channelId: body.channelId, userId: body.userId, hasCredential: p2.settings?.hasCredential || !!body.credential };
      return json({ ok: true });
    }

    if (rest === '/finance-stats' && req.method === 'GET') {
      return json({ ...admin.finance, range: { start: url.searchParams.get('start'), end: url.searchParams.get('end') } });
    }
    if (rest === '/finance-stats/settings' && req.method === 'POST') {
      admin.finance.settings = body;
      return json({ ok: true });
    }

    if (rest === '/request-guard' && req.method === 'GET') return json(admin.guard.state);
    if (rest === '/request-guard' && req.method === 'POST') {
      const names = new Map(admin.guard.channels.map((c) => [c.id, c.name]));
      admin.guard.state = {
        ...admin.guard.state,
        enabled: body.enabled,
        applied: true,
        channelIds: body.channelIds,
        channels: body.enabled ? body.channelIds.map((id) => ({ id, name: names.get(id) ?? '', applied: true })) : [],
      };
      return json(admin.guard.state);
    }
    if (rest === '/request-guard/channels' && req.method === 'GET') return json({ channels: admin.guard.channels });
    return undefined;
  });
  return admin;
}
