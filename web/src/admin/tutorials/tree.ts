// The tutorial library as a tree: top-level articles, then categories (in the order they first
// occur) holding their direct articles and their sections.

export interface TutorialArticle {
  id: string;
  category: string;
  section: string;
  title: string;
  markdown: string;
  published: boolean;
  order?: number;
  [member: string]: unknown;
}

export interface SectionNode {
  name: string;
  articles: TutorialArticle[];
}

export interface CategoryNode {
  name: string;
  articles: TutorialArticle[];
  sections: SectionNode[];
}

export function tutorialTree(list: TutorialArticle[]): { top: TutorialArticle[]; categories: CategoryNode[] } {
  // Array.prototype.sort is stable: equal orders keep the service's order.
  const sorted = [...list].sort((a, b) => (Number(a.order) || 0) - (Number(b.order) || 0));
  const top: TutorialArticle[] = [];
  const categories: CategoryNode[] = [];
  for (const a of sorted) {
    if (!a.category) {
      top.push(a);
      continue;
    }
    let cat = categories.find((c) => c.name === a.category);
    if (!cat) categories.push((cat = { name: a.category, articles: [], sections: [] }));
    if (!a.section) {
      cat.articles.push(a);
      continue;
    }
    let sec = cat.sections.find((s) => s.name === a.section);
    if (!sec) cat.sections.push((sec = { name: a.section, articles: [] }));
    sec.articles.push(a);
  }
  return { top, categories };
}

export function newArticle(count: number): TutorialArticle {
  return {
    id: crypto.randomUUID(),
    category: '',
    section: '',
    title: '新教程',
    markdown: '# 新教程\n\n在这里编写内容。',
    published: false,
    order: count,
  };
}

export const depthLabel = (a: TutorialArticle): string => (!a.category ? '一级文章' : !a.section ? '二级目录' : '三级目录');
