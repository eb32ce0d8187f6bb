import { describe, expect, test } from 'vitest';
import { joinUrl, segment } from '../../src/admin/api';
import { presetRange } from '../../src/admin/finance/FinanceSection';
import { normalise } from '../../src/admin/guard/useGuard';
import { groupThreads, type InboxThread, notificationBody, userThreads } from '../../src/admin/inbox/threads';
import { sectionOfHash } from '../../src/admin/sections';
import { defaultApiBase, effectiveApiBase } from '../../src/admin/settings';
import { addDays, beijingToday, relativeTime } from '../../src/admin/time';
import { tutorialTree, type TutorialArticle } from '../../src/admin/tutorials/tree';
import { barHeight, periodAccepted } from '../../src/admin/usage/UsageSection';

describe('request paths', () => {
  test.each([
    ['u-1', 'u-1'],
    ['../x', '..%2Fx'],
    ['a/b', 'a%2Fb'],
    ['a?b#c', 'a%3Fb%23c'],
    [7, '7'],
  ])('id %j stays one segment: %s', (id, seg) => {
    expect(segment(id)).toBe(seg);
  });

  test.each(['', '.', '..', null, undefined, {}])('id %j sends nothing', (id) => {
    expect(segment(id)).toBeNull();
  });

  test('one trailing slash of the base is dropped', () => {
    expect(joinUrl('http://127.0.0.1:8787/', '/messages')).toBe('http://127.0.0.1:8787/messages');
    expect(joinUrl('https://a.test/corvane-api/admin', '/tutorials')).toBe('https://a.test/corvane-api/admin/tutorials');
  });
});

describe('admin base', () => {
  test.each([
    [{ hostname: 'localhost', origin: 'corvane://localhost' }, 'http://127.0.0.1:8787'],
    [{ hostname: '127.0.0.1', origin: 'http://127.0.0.1:5173' }, 'http://127.0.0.1:8787'],
    [{ hostname: 'corvane.com', origin: 'https://corvane.com' }, 'https://corvane.com/corvane-api/admin'],
  ])('default for %j', (loc, base) => {
    expect(defaultApiBase(loc)).toBe(base);
  });

  test('a stored base wins; an empty one falls back to the default', () => {
    const loc = { hostname: 'corvane.com', origin: 'https://corvane.com' };
    expect(effectiveApiBase({ apiBase: 'https://x.test/api' }, loc)).toBe('https://x.test/api');
    expect(effectiveApiBase({ apiBase: '  ' }, loc)).toBe('https://corvane.com/corvane-api/admin');
    expect(effectiveApiBase({ apiBase: 3 }, loc)).toBe('https://corvane.com/corvane-api/admin');
  });

  test.each([
    ['#upstream-balances', 'balances'],
    ['#request-guard', 'guard'],
    ['#double11', 'redpacket'],
    ['#software', 'software'],
    ['', 'messages'],
    ['#tutorial', 'messages'],
    ['#nothing', 'messages'],
  ])('hash %j opens %s', (hash, section) => {
    expect(sectionOfHash(hash)).toBe(section);
  });
});

describe('relative times', () => {
  const now = Date.parse('2026-12-16T12:00:00Z');
  test.each([
    [new Date(now - 59_999).toISOString(), '刚刚'],
    [new Date(now - 60_000).toISOString(), '1 分钟前'],
    [new Date(now - 59 * 60_000 - 59_000).toISOString(), '59 分钟前'],
    [new Date(now - 3600_000).toISOString(), '1 小时前'],
    [new Date(now - 23 * 3600_000 - 3599_000).toISOString(), '23 小时前'],
    ['昨天下午', '昨天下午'],
    ['', ''],
    [undefined, ''],
  ])('%j → %j', (time, text) => {
    expect(relativeTime(time, now)).toBe(text);
  });

  test('a day or more shows the local month and day with two digits each', () => {
    const t = new Date(2026, 2, 5, 9, 30).getTime();
    expect(relativeTime(new Date(t).toISOString(), t + 2 * 86400_000)).toBe('03/05');
  });
});

describe('inbox threads', () => {
  const t = (id: string, extra: Partial<InboxThread> = {}): InboxThread => ({
    id,
    name: id,
    messages: [{ id: `${id}-m`, from: 'user', text: 'hi' }],
    ...extra,
  });

  test('threads holding only owner messages, or malformed entries, are not listed', () => {
    const list = userThreads([
      t('a'),
      { id: 'b', messages: [{ id: 'x', from: 'owner', text: '我' }] },
      { id: 'c', messages: [] },
      null,
      { id: 'd' },
    ]);
    expect(list.map((x) => x.id)).toEqual(['a']);
    expect(userThreads({ threads: [t('a')] })).toEqual([]);
  });

  test('pinned first group: unread first, then newest; a missing time is the earliest', () => {
    const threads = [
      t('old', { time: '2026-12-01T00:00:00Z' }),
      t('new', { time: '2026-12-10T00:00:00Z' }),
      t('none'),
      t('unread', { time: '2026-11-01T00:00:00Z', unread: true }),
      t('pin-read', { time: '2026-12-15T00:00:00Z' }),
      t('pin-unread', { time: '2026-12-01T00:00:00Z', unread: true }),
    ];
    const g = groupThreads(threads, '', ['pin-read', 'pin-unread']);
    expect(g.pinned.map((x) => x.id)).toEqual(['pin-unread', 'pin-read']);
    expect(g.others.map((x) => x.id)).toEqual(['unread', 'new', 'old', 'none']);
  });

  test('search looks at name, id and preview, ignoring case', () => {
    const threads = [t('u-AB', { name: 'Lin', preview: '安装失败' }), t('u-cd', { name: '青' })];
    expect(groupThreads(threads, 'lin', []).others.map((x) => x.id)).toEqual(['u-AB']);
    expect(groupThreads(threads, 'U-CD', []).others.map((x) => x.id)).toEqual(['u-cd']);
    expect(groupThreads(threads, '安装', []).others.map((x) => x.id)).toEqual(['u-AB']);
  });

  test.each([
    [{ kind: 'file', fileName: 'log.txt', text: 'x' }, '发送了文件：log.txt'],
    [{ text: '你好' }, '你好'],
    [{ text: '' }, '发来一条新消息'],
  ])('notification body of %j', (m, body) => {
    expect(notificationBody(m)).toBe(body);
  });
});

describe('Beijing days', () => {
  test('today is the Beijing date whatever the clock of the machine says', () => {
    // 01:00 on the 2nd in Beijing is still the 1st in UTC.
    expect(beijingToday(Date.parse('2026-12-01T17:00:00Z'))).toBe('2026-12-02');
    expect(beijingToday(Date.parse('2026-12-01T15:59:59Z'))).toBe('2026-12-01');
    expect(addDays('2026-03-01', -1)).toBe('2026-02-28');
  });

  test.each([
    ['2026-09-01', '2026-11-29', '2026-12-02', true], // 90 days, both ends included
    ['2026-09-01', '2026-11-30', '2026-12-02', false], // 91 days
    ['2026-12-02', '2026-12-02', '2026-12-02', true],
    ['2026-12-02', '2026-12-03', '2026-12-02', false], // after today
    ['2026-12-02', '2026-12-01', '2026-12-02', false], // reversed
    ['', '2026-12-01', '2026-12-02', false],
  ])('period %s – %s with today %s accepted: %s', (start, end, today, ok) => {
    expect(periodAccepted(start, end, today)).toBe(ok);
  });

  test.each([
    ['today', '2026-12-16', '2026-12-16'],
    ['yesterday', '2026-12-15', '2026-12-15'],
    ['7', '2026-12-10', '2026-12-16'],
    ['30', '2026-11-17', '2026-12-16'],
  ] as const)('finance preset %s', (preset, start, end) => {
    expect(presetRange(preset, '2026-12-16')).toEqual({ start, end });
  });

  test.each([
    [1, 1000, 2],
    [500, 1000, 50],
    [0, 1000, 0],
    [1000, 1000, 100],
  ])('bar of %i against %i is %i %%', (v, scale, pct) => {
    expect(barHeight(v, scale)).toBe(pct);
  });
});

describe('tutorial tree and guard rule', () => {
  test('articles sorted by order (stable), grouped by category then section in first-seen order', () => {
    const a = (id: string, category: string, section: string, order?: number) =>
      ({ id, category, section, title: id, markdown: '', published: false, order }) as TutorialArticle;
    const tree = tutorialTree([a('s2', 'B', 'x', 2), a('top', '', '', 1), a('b1', 'B', '', 1), a('a1', 'A', '', 3), a('s1', 'B', 'x', 2), a('none', '', '')]);
    expect(tree.top.map((x) => x.id)).toEqual(['none', 'top']);
    expect(tree.categories.map((c) => c.name)).toEqual(['B', 'A']);
    expect(tree.categories[0].articles.map((x) => x.id)).toEqual(['b1']);
    expect(tree.categories[0].sections[0].articles.map((x) => x.id)).toEqual(['s2', 's1']);
  });

  test.each([
    [{ enabled: true, channelId: 7 }, { enabled: true, channelIds: [7] }],
    [{ enabled: true, channelIds: [3, 4], channelId: 7 }, { enabled: true, channelIds: [3, 4] }],
    [{}, { enabled: false, channelIds: [] }],
  ])('rule of state %j', (state, rule) => {
    expect(normalise(state)).toEqual(rule);
  });
});
