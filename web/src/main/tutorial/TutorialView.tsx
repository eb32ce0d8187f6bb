import { BookOpen, Check, ChevronDown, ChevronRight, FileText, GitBranch } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent } from 'react';
import { imageSnippet, insertAtCursor } from '../../shared/markdown/images';
import { MarkdownView } from '../../shared/markdown/MarkdownView';
import { serviceUrl } from '../support/support_chat';
import {
  articlesOf,
  buildTree,
  FALLBACK_ARTICLE,
  hasLocalVersion,
  moveLegacyText,
  readLocalEdits,
  storeLocalEdits,
  updatedText,
  withLocalVersion,
  withoutLocalVersion,
  type LocalEdits,
  type TutorialArticle,
} from './tutorial_library';
import './tutorial.css';

function useTutorialLibrary(apiBase: string) {
  const [articles, setArticles] = useState<TutorialArticle[]>([FALLBACK_ARTICLE]);
  const [selectedId, setSelectedId] = useState('fallback');
  const [edits, setEdits] = useState<LocalEdits>(() => readLocalEdits());
  const [loading, setLoading] = useState(true);
  const [updatedAt, setUpdatedAt] = useState('');

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const response = await fetch(serviceUrl(apiBase, '/tutorials'), { cache: 'no-store' });
        if (!response.ok) return;
        const answer = await response.json();
        if (!live) return;
        const published = articlesOf(answer);
        const list = published ?? [FALLBACK_ARTICLE];
        setEdits(moveLegacyText(published, readLocalEdits()));
        setArticles(list);
        setSelectedId((id) => (list.some((a) => a.id === id) ? id : list[0].id));
        const at = (answer as { updatedAt?: unknown }).updatedAt;
        setUpdatedAt(typeof at === 'string' ? at : '');
      } catch {
        // The fallback article, or the list loaded before, stays.
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [apiBase]);

  // Stores first: a store the browser refuses (local storage full) leaves the edits as they were.
  const changeEdits = useCallback((next: LocalEdits) => {
    storeLocalEdits(next);
    setEdits(next);
  }, []);

  return { articles, selectedId, setSelectedId, edits, changeEdits, loading, updatedAt };
}

function ArticleButton({
  article,
  selected,
  local,
  onChoose,
}: {
  article: TutorialArticle;
  selected: boolean;
  local: boolean;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      className={`tutorial-article${selected ? ' is-selected' : ''}`}
      aria-current={selected ? 'page' : undefined}
      onClick={onChoose}
    >
      <FileText size={15} aria-hidden="true" />
      <span className="tutorial-article-title">{article.title}</span>
      {local && <span className="tutorial-mine">我的</span>}
    </button>
  );
}

const SAVE_FAILED = '保存失败：本机存储空间不足，请删除部分图片后重试';

const Arrow = ({ open }: { open: boolean }) =>
  open ? <ChevronDown size={15} aria-hidden="true" /> : <ChevronRight size={15} aria-hidden="true" />;

/** The published tutorials as an outline with a reader, and local edits kept on this computer. */
export function TutorialView({ apiBase }: { apiBase: string }) {
  const library = useTutorialLibrary(apiBase);
  const { articles, selectedId, edits, loading, updatedAt } = library;
  const [editing, setEditing] = useState(false);
  const [editorText, setEditorText] = useState('');
  const [notice, setNotice] = useState('');
  const [saveFailed, setSaveFailed] = useState(false);
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  const editorRef = useRef<HTMLTextAreaElement>(null);
  const editorTextRef = useRef(editorText);
  editorTextRef.current = editorText;
  // Where the cursor goes once an inserted picture is in the field.
  const pendingCursor = useRef<number | null>(null);

  useLayoutEffect(() => {
    const cursor = pendingCursor.current;
    const field = editorRef.current;
    if (cursor === null || !field) return;
    pendingCursor.current = null;
    requestAnimationFrame(() => {
      field.focus();
      field.setSelectionRange(cursor, cursor);
    });
  }, [editorText]);

  const tree = useMemo(() => buildTree(articles), [articles]);
  const article = articles.find((a) => a.id === selectedId) ?? articles[0] ?? FALLBACK_ARTICLE;
  const local = hasLocalVersion(edits, article.id);
  const shown = local ? edits[article.id] : article.markdown;

  const stopEditing = () => {
    setEditing(false);
    setSaveFailed(false);
  };
  const choose = (id: string) => {
    library.setSelectedId(id);
    stopEditing();
    setNotice('');
  };
  const toggle = (key: string) =>
    setCollapsed((set) => {
      const next = new Set(set);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  const startEditing = () => {
    setEditorText(shown);
    setEditing(true);
    setSaveFailed(false);
    setNotice('');
  };
  const save = () => {
    try {
      library.changeEdits(withLocalVersion(edits, article.id, editorText));
    } catch {
      // The editor stays open with the text, so nothing typed is lost.
      setSaveFailed(true);
      return;
    }
    stopEditing();
    setNotice('已保存到这台电脑');
  };
  const restore = () => {
    library.changeEdits(withoutLocalVersion(edits, article.id));
    setEditorText(article.markdown);
    stopEditing();
    setNotice('已恢复管理员发布的版本');
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const item = Array.from(e.clipboardData?.items ?? []).find((i) => i.kind === 'file' && i.type.startsWith('image/'));
    const file = item?.getAsFile();
    if (!file) return;
    e.preventDefault();
    imageSnippet(file).then(
      (snippet) => {
        const next = insertAtCursor(editorRef.current, editorTextRef.current, snippet);
        editorTextRef.current = next.text;
        pendingCursor.current = next.cursor;
        setEditorText(next.text);
      },
      () => undefined, // an unreadable picture is not inserted
    );
  };

  const place = [article.category, article.section].filter(Boolean).join(' / ') || '独立文章';
  const paperLabel = article.section || article.category || 'GUIDE';
  const empty = tree.root.length === 0 && tree.categories.length === 0;

  const articleButton = (a: TutorialArticle) => (
    <li key={a.id}>
      <ArticleButton article={a} selected={a.id === article.id} local={hasLocalVersion(edits, a.id)} onChoose={() => choose(a.id)} />
    </li>
  );

  return (
    <section className="screen tutorial-view">
      <header className="tutorial-head">
        <span className="tutorial-badge" aria-hidden="true">
          <BookOpen size={22} />
        </span>
        <div className="tutorial-heading">
          <span className="kicker">KNOWLEDGE / GUIDE</span>
          <h1>使用教程</h1>
          <p>从安装到模型配置，按目录找到你需要的答案。</p>
        </div>
        <div className="tutorial-actions">
          {local && (
            <button type="button" className="btn btn-ghost" onClick={restore}>
              恢复公共版本
            </button>
          )}
          {!editing && (
            <button type="button" className="btn btn-primary" onClick={startEditing}>
              编辑这篇
            </button>
          )}
        </div>
      </header>

      <div className="tutorial-body">
        <nav className="tutorial-outline" aria-label="教程目录">
          {empty ? (
            <p className="tutorial-empty">没有找到相关教程</p>
          ) : (
            <>
              {tree.root.length > 0 && <ul className="tutorial-list">{tree.root.map(articleButton)}</ul>}
              {tree.categories.map((category) => {
                const key = `c:${category.name}`;
                const open = !collapsed.has(key);
                return (
                  <div key={key} className="tutorial-category">
                    <button type="button" className="tutorial-node" aria-expanded={open} onClick={() => toggle(key)}>
                      <span className="tutorial-number">{category.number}</span>
                      <span className="tutorial-node-name">{category.name}</span>
                      <Arrow open={open} />
                    </button>
                    {open && (
                      <>
                        {category.articles.length > 0 && <ul className="tutorial-list">{category.articles.map(articleButton)}</ul>}
                        {category.sections.map((section) => {
                          const sectionKey = `s:${category.name}\u0000${section.name}`;
                          const sectionOpen = !collapsed.has(sectionKey);
                          return (
                            <div key={sectionKey} className="tutorial-section">
                              <button
                                type="button"
                                className="tutorial-node tutorial-section-node"
                                aria-expanded={sectionOpen}
                                onClick={() => toggle(sectionKey)}
                              >
                                <GitBranch size={14} aria-hidden="true" />
                                <span className="tutorial-node-name">{section.name}</span>
                                <Arrow open={sectionOpen} />
                              </button>
                              {sectionOpen && <ul className="tutorial-list">{section.articles.map(articleButton)}</ul>}
                            </div>
                          );
                        })}
                      </>
                    )}
                  </div>
                );
              })}
            </>
          )}
        </nav>

        <div className="tutorial-content">
          <div className={`tutorial-meta${local ? ' is-local' : ''}`}>
            <span>{place}</span>
            <span>{local ? '我的本地版本' : updatedAt ? `更新于 ${updatedText(updatedAt)}` : '管理员发布版本'}</span>
          </div>
          {editing ? (
            <div className="tutorial-editor">
              <div className="tutorial-editor-head">
                <div>
                  <b>编辑：{article.title}</b>
                  <p>只保存在当前电脑，不会改变公共教程</p>
                </div>
                <div className="tutorial-actions">
                  <button type="button" className="btn btn-ghost" onClick={stopEditing}>
                    取消
                  </button>
                  <button type="button" className="btn btn-primary" onClick={save}>
                    保存
                  </button>
                </div>
              </div>
              {saveFailed && (
                <p className="notice notice-error" role="alert">
                  {SAVE_FAILED}
                </p>
              )}
              <div className="tutorial-editor-panes">
                <textarea
                  ref={editorRef}
                  aria-label="教程内容"
                  spellCheck={false}
                  value={editorText}
                  onChange={(e) => setEditorText(e.target.value)}
                  onPaste={onPaste}
                />
                <div className="tutorial-preview">
                  <span className="kicker">实时预览</span>
                  <MarkdownView markdown={editorText} />
                </div>
              </div>
            </div>
          ) : (
            <article className={`tutorial-paper${loading ? ' is-loading' : ''}`} aria-busy={loading}>
              <span className="kicker">ARTICLE / {paperLabel}</span>
              <MarkdownView markdown={shown} />
            </article>
          )}
          {notice && (
            <p className="tutorial-notice" role="status">
              <Check size={15} aria-hidden="true" />
              {notice}
            </p>
          )}
        </div>
      </div>
    </section>
  );
}
