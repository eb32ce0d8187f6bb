import { beforeEach, describe, expect, it } from 'vitest';
import {
  articlesOf,
  buildTree,
  hasLocalVersion,
  LEGACY_MARKDOWN_KEY,
  LOCAL_ARTICLES_KEY,
  moveLegacyText,
  readLocalEdits,
  withLocalVersion,
  type TutorialArticle,
} from '../../src/main/tutorial/tutorial_library';
import { conversationOf, replyText, serviceUrl } from '../../src/main/support/support_chat';

const art = (id: string, category = '', section = '', order?: number): TutorialArticle =>
  articlesOf({ articles: [{ id, category, section, title: id, markdown: '', order }] })![0];

beforeEach(() => localStorage.clear());

describe('tutorial outline', () => {
  it('sorts stably by order (missing is 0) and groups in first-occurrence order', () => {
    const tree = buildTree([
      art('b', 'B', 's2', 2),
      art('r1', '', '', 3),
      art('a', 'A', '', 1),
      art('b0', 'B', 's1'),
      art('b2', 'B', 's2', 2),
      art('r0', '', 'ignored', -1),
      art('b1', 'B', 's1', 1),
      art('a2', 'A', 's1', 1),
    ]);
    expect(tree.root.map((a) => a.id)).toEqual(['r0', 'r1']);
    expect(tree.categories.map((c) => [c.number, c.name, c.articles.map((a) => a.id), c.sections.map((s) => [s.name, s.articles.map((a) => a.id)])])).toEqual([
      ['01', 'B', [], [['s1', ['b0', 'b1']], ['s2', ['b', 'b2']]]],
      ['02', 'A', ['a'], [['s1', ['a2']]]],
    ]);
  });

  it.each([
    ['missing', undefined, null],
    ['empty', { articles: [] }, null],
    ['not a list', { articles: { id: 1 } }, null],
  ])('an answer with %s articles gives none', (_n, answer, want) => {
    expect(articlesOf(answer)).toBe(want);
  });

  it('reads numbers and missing fields as text', () => {
    expect(articlesOf({ articles: [{ id: 7, order: 'x' }, 'junk'] })).toEqual([
      { id: '7', category: '', section: '', title: '', markdown: '', order: 0 },
    ]);
  });
});

describe('local versions', () => {
  it.each([
    ['an empty text', '{"a":""}', 'a', true],
    ['another id', '{"b":"x"}', 'a', false],
    ['an inherited name', '{}', 'toString', false],
    ['an unreadable value', '{oops', 'a', false],
    ['an array', '["a"]', '0', false],
  ])('%s: local version %s', (_n, stored, id, want) => {
    localStorage.setItem(LOCAL_ARTICLES_KEY, stored);
    expect(hasLocalVersion(readLocalEdits(), id)).toBe(want);
  });

  it('an id named __proto__ is an own member, not the prototype', () => {
    const edits = withLocalVersion({}, '__proto__', 'text');
    expect(hasLocalVersion(edits, '__proto__')).toBe(true);
    expect(Object.getPrototypeOf(edits)).toBe(Object.prototype);
    expect(JSON.parse(JSON.stringify(edits))).toEqual(JSON.parse('{"__proto__":"text"}'));
  });

  it('the older single text moves onto the first published article once', () => {
    localStorage.setItem(LEGACY_MARKDOWN_KEY, '');
    expect(moveLegacyText(null, { x: '1' })).toEqual({ x: '1' });
    expect(localStorage.getItem(LEGACY_MARKDOWN_KEY)).toBe('');
    const moved = moveLegacyText([art('first'), art('second')], { x: '1' });
    expect(moved).toEqual({ x: '1', first: '' });
    expect(JSON.parse(localStorage.getItem(LOCAL_ARTICLES_KEY)!)).toEqual({ x: '1', first: '' });
    expect(localStorage.getItem(LEGACY_MARKDOWN_KEY)).toBeNull();
    expect(moveLegacyText([art('second')], moved)).toBe(moved);
  });
});

describe('support chat answers', () => {
  it('maps owner to me and every time to 刚刚, behind the greeting', () => {
    const list = conversationOf({ messages: [{ from: 'owner', text: 'a', time: '10:00', id: 3 }, { from: 'user', text: 'b' }, { from: 'bot', text: 'c' }, null] });
    expect(list.map((m) => [m.from, m.text, m.time])).toEqual([
      ['me', '你好！欢迎使用 Corvane。有什么可以帮你？', '刚刚'],
      ['me', 'a', '刚刚'],
      ['user', 'b', '刚刚'],
      ['bot', 'c', '刚刚'],
    ]);
    expect(list[1].id).toBe(3);
    expect(conversationOf({})).toHaveLength(1);
    expect(conversationOf(null)).toHaveLength(1);
  });

  it.each([
    [{ reply: 'r', message: 'm' }, 'r'],
    [{ reply: '', message: 'm' }, 'm'],
    [{ message: 7 }, '已收到。'],
    [{}, '已收到。'],
    [null, '已收到。'],
  ])('answer %j shows %s', (answer, want) => {
    expect(replyText(answer)).toBe(want);
  });

  it.each([
    ['https://s.test/corvane-api', 'https://s.test/corvane-api/messages'],
    ['https://s.test/corvane-api/', 'https://s.test/corvane-api/messages'],
    ['https://s.test//', 'https://s.test//messages'],
  ])('%s + /messages', (base, want) => {
    expect(serviceUrl(base, '/messages')).toBe(want);
  });
});
