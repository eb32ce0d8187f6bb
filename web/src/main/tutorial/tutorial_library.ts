// The published tutorial library, its outline, and the user's own versions kept on this computer.
import { hasRoom, readJson } from '../../shared/storage';

export const LOCAL_ARTICLES_KEY = 'corvane-tutorial-local-articles';
/** One local text of an older build; moved onto the first published article. */
export const LEGACY_MARKDOWN_KEY = 'corvane-tutorial-local-markdown';

export interface TutorialArticle {
  id: string;
  category: string;
  section: string;
  title: string;
  markdown: string;
  order: number;
}

export const FALLBACK_ARTICLE: TutorialArticle = {
  id: 'fallback',
  category: '开始使用',
  section: '基础入门',
  title: '使用教程',
  markdown: '# 使用教程\n\n教程暂时无法加载，请稍后重试。',
  order: 0,
};

export type LocalEdits = Record<string, string>;

const text = (value: unknown): string => (typeof value === 'string' ? value : value == null ? '' : String(value));

function articleOf(raw: Record<string, unknown>): TutorialArticle {
  const order = Number(raw.order);
  return {
    id: text(raw.id),
    category: text(raw.category),
    section: text(raw.section),
    title: text(raw.title),
    markdown: text(raw.markdown),
    order: Number.isFinite(order) ? order : 0,
  };
}

/** The service's articles, or null when the answer holds none. */
export function articlesOf(answer: unknown): TutorialArticle[] | null {
  const list = answer && typeof answer === 'object' ? (answer as { articles?: unknown }).articles : undefined;
  if (!Array.isArray(list) || list.length === 0) return null;
  return list.filter((a): a is Record<string, unknown> => !!a && typeof a === 'object').map(articleOf);
}

export function readLocalEdits(storage: Storage = localStorage): LocalEdits {
  const raw = readJson<unknown>(LOCAL_ARTICLES_KEY, storage);
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return {};
  const edits: LocalEdits = {};
  for (const [id, value] of Object.entries(raw as Record<string, unknown>)) {
    Object.defineProperty(edits, id, { value: text(value), enumerable: true, writable: true, configurable: true });
  }
  return edits;
}

/** An article has a local version when its id is an own member, even with an empty text. */
export const hasLocalVersion = (edits: LocalEdits, id: string): boolean => Object.prototype.hasOwnProperty.call(edits, id);

export function withLocalVersion(edits: LocalEdits, id: string, markdown: string): LocalEdits {
  const next: LocalEdits = { ...edits };
  Object.defineProperty(next, id, { value: markdown, enumerable: true, writable: true, configurable: true });
  return next;
}

export function withoutLocalVersion(edits: LocalEdits, id: string): LocalEdits {
  const next: LocalEdits = { ...edits };
  delete next[id];
  return next;
}

/**
 * Room a tutorial save leaves free for the other screens' copies (model lists, settings, the
 * appearance), in characters outside Latin-1: far above what they hold.
 */
export const ROOM_FOR_OTHERS = 100_000;

/**
 * The bytes the web view's storage counts for a text: WebKit keeps a text whose characters all
 * lie in Latin-1 at one byte a character and any other at two, and its quota counts those bytes.
 * So a text of the same length can take twice the room once it holds one Chinese character.
 */
export function storedBytes(text: string): number {
  return /[^\u0000-\u00ff]/.test(text) ? text.length * 2 : text.length;
}

/**
 * Stores the local versions. A text the storage refuses, or one that would leave less than
 * `ROOM_FOR_OTHERS` free, is not stored (the stored versions stay as they were) and throws; a
 * text that takes no more bytes of the storage than the stored one (as `storedBytes` counts
 * them) leaves at least the room there was and is always taken, so pictures can be removed from
 * a full storage.
 */
export function storeLocalEdits(edits: LocalEdits, storage: Storage = localStorage): void {
  const text = JSON.stringify(edits);
  const before = storage.getItem(LOCAL_ARTICLES_KEY);
  storage.setItem(LOCAL_ARTICLES_KEY, text);
  if ((before !== null && storedBytes(text) <= storedBytes(before)) || hasRoom(ROOM_FOR_OTHERS, storage)) return;
  if (before === null) storage.removeItem(LOCAL_ARTICLES_KEY);
  else storage.setItem(LOCAL_ARTICLES_KEY, before);
  throw new Error('the tutorial text would leave too little room in local storage');
}

/**
 * Moves an older build's single local text onto the first article of the service's list, once.
 * Without published articles the text stays under its key for a later load.
 */
export function moveLegacyText(published: TutorialArticle[] | null, edits: LocalEdits, storage: Storage = localStorage): LocalEdits {
  const legacy = storage.getItem(LEGACY_MARKDOWN_KEY);
  if (legacy === null || !published || published.length === 0) return edits;
  const next = withLocalVersion(edits, published[0].id, legacy);
  try {
    storeLocalEdits(next, storage);
  } catch {
    // A full storage: the text stays under its old key and moves on a later load.
    return edits;
  }
  storage.removeItem(LEGACY_MARKDOWN_KEY);
  return next;
}

export interface TutorialSection {
  name: string;
  articles: TutorialArticle[];
}

export interface TutorialCategory {
  number: string;
  name: string;
  articles: TutorialArticle[];
  sections: TutorialSection[];
}

export interface TutorialTree {
  root: TutorialArticle[];
  categories: TutorialCategory[];
}

/** The outline: sorted by `order` (stable), categories and sections in first-occurrence order. */
export function buildTree(articles: TutorialArticle[]): TutorialTree {
  const sorted = articles
    .map((article, index) => ({ article, index }))
    .sort((a, b) => a.article.order - b.article.order || a.index - b.index)
    .map((e) => e.article);
  const root: TutorialArticle[] = [];
  const categories: TutorialCategory[] = [];
  for (const article of sorted) {
    if (!article.category) {
      root.push(article);
      continue;
    }
    let category = categories.find((c) => c.name === article.category);
    if (!category) {
      category = { number: String(categories.length + 1).padStart(2, '0'), name: article.category, articles: [], sections: [] };
      categories.push(category);
    }
    if (!article.section) {
      category.articles.push(article);
      continue;
    }
    let section = category.sections.find((s) => s.name === article.section);
    if (!section) {
      section = { name: article.section, articles: [] };
      category.sections.push(section);
    }
    section.articles.push(article);
  }
  return { root, categories };
}

/** The time of the library's last change in the local Chinese style; unparsable text as it is. */
export function updatedText(updatedAt: string): string {
  const date = new Date(updatedAt);
  return Number.isNaN(date.getTime()) ? updatedAt : date.toLocaleString('zh-CN');
}
