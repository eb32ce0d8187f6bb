// The tutorial editor: the whole library is edited in the page and published in one request.
import { BookOpen, Check, ChevronDown, ChevronRight, FileText, Plus, RefreshCw, Send, Trash2 } from 'lucide-react';
import { type ClipboardEvent, useCallback, useEffect, useRef, useState } from 'react';
import { MarkdownView } from '../../shared/markdown/MarkdownView';
import { imageToWebpDataUrl, insertAtCursor } from '../../shared/markdown/images';
import { errorText, joinUrl, refused, request } from '../api';
import { localDateTime } from '../time';
import { type TutorialArticle, depthLabel, newArticle, tutorialTree } from './tree';

type Tab = 'directory' | 'editor' | 'preview';

export function TutorialSection({ base }: { base: string }) {
  const [articles, setArticles] = useState<TutorialArticle[]>([]);
  const [snapshot, setSnapshot] = useState('[]');
  const [selectedId, setSelectedId] = useState('');
  const [busy, setBusy] = useState(true);
  const [status, setStatus] = useState('正在读取教程库…');
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  const [tab, setTab] = useState<Tab>('directory');
  const field = useRef<HTMLTextAreaElement>(null);
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  const dirty = JSON.stringify(articles) !== snapshot;
  const selected = articles.find((a) => a.id === selectedId) ?? null;

  const read = useCallback(async () => {
    setBusy(true);
    try {
      const reply = await request(joinUrl(base, '/tutorials'), { admin: true, noCache: true });
      if (!reply.ok) throw refused(reply.data, '读取失败');
      const list: TutorialArticle[] = Array.isArray(reply.data?.articles) ? reply.data.articles : [];
      setArticles(list);
      setSnapshot(JSON.stringify(list));
      setSelectedId(list.some((a) => a.id === selectedRef.current) ? selectedRef.current : (list[0]?.id ?? ''));
      const at = localDateTime(reply.data?.updatedAt);
      setStatus(reply.data?.updatedAt ? `最近发布：${at || reply.data.updatedAt}` : '还没有发布教程');
    } catch (err) {
      setStatus(`读取失败：${errorText(err, '读取失败')}`);
    } finally {
      setBusy(false);
    }
  }, [base]);

  useEffect(() => {
    void read();
  }, [read]);

  const publish = async () => {
    setBusy(true);
    setStatus('正在发布教程库…');
    try {
      const reply = await request(joinUrl(base, '/tutorials'), { admin: true, method: 'POST', body: { articles } });
      if (!reply.ok) throw refused(reply.data, '发布失败');
      setSnapshot(JSON.stringify(articles));
      setStatus(`发布成功：${localDateTime(reply.data?.updatedAt) || (reply.data?.updatedAt ?? '')}`);
    } catch (err) {
      setStatus(`发布失败：${errorText(err, '发布失败')}`);
    } finally {
      setBusy(false);
    }
  };

  const update = (patch: Partial<TutorialArticle>) =>
    setArticles((list) => list.map((a) => (a.id === selectedId ? { ...a, ...patch } : a)));

  const create = () => {
    const a = newArticle(articles.length);
    setArticles((list) => [...list, a]);
    setSelectedId(a.id);
    setTab('editor');
  };

  const remove = () => {
    if (!selected || !window.confirm(`确定删除教程“${selected.title}”吗？`)) return;
    const rest = articles.filter((a) => a.id !== selected.id);
    setArticles(rest);
    setSelectedId(rest[0]?.id ?? '');
  };

  const startEditing = () => {
    setTab('editor');
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.scrollIntoView?.({ block: 'center' });
    });
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const item = [...e.clipboardData.items].find((i) => i.type.startsWith('image/'));
    const file = item?.getAsFile();
    if (!item || !file || !selected) return;
    e.preventDefault();
    const id = selected.id;
    const target = e.currentTarget;
    setStatus('正在上传截图…');
    void (async () => {
      try {
        const image = await imageToWebpDataUrl(file);
        const reply = await request(joinUrl(base, '/tutorial-images'), { admin: true, method: 'POST', body: { image, fileName: file.name || '教程截图' } });
        if (!reply.ok || typeof reply.data?.url !== 'string' || !reply.data.url) throw refused(reply.data, '图片上传失败');
        const snippet = `\n![教程截图](${reply.data.url})\n`;
        // Another article chosen meanwhile: the picture goes to the end of the one it was pasted into.
        const stillOpen = selectedRef.current === id;
        const { text, cursor } = stillOpen ? insertAtCursor(target, target.value, snippet) : { text: '', cursor: 0 };
        setArticles((list) => list.map((a) => (a.id === id ? { ...a, markdown: stillOpen ? text : a.markdown + snippet } : a)));
        setStatus('截图已插入，发布后用户即可查看');
        requestAnimationFrame(() => {
          field.current?.focus();
          field.current?.setSelectionRange(cursor, cursor);
        });
      } catch (err) {
        setStatus(`截图上传失败：${errorText(err, '图片上传失败')}`);
      }
    })();
  };

  const toggle = (key: string) =>
    setCollapsed((set) => {
      const next = new Set(set);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const entry = (a: TutorialArticle) => (
    <button
      key={a.id}
      type="button"
      className={`tree-article${a.id === selectedId ? ' selected' : ''}`}
      onClick={() => {
        setSelectedId(a.id);
        setTab('editor');
      }}
    >
      <FileText size={14} aria-hidden="true" />
      <span className="tree-title">{a.title}</span>
      <span className={`tag${a.published ? ' on' : ''}`}>{a.published ? '已发布' : '草稿'}</span>
    </button>
  );
  const tree = tutorialTree(articles);

  return (
    <div className={`tutorial-editor mobile-tutorial-${tab}`}>
      <div className="toolbar card">
        <BookOpen size={20} aria-hidden="true" />
        <div className="toolbar-text">
          <strong>多篇教程管理</strong>
          <span className="status-line" role="status">
            {status}
          </span>
        </div>
        <div className="toolbar-actions">
          <button type="button" disabled={busy} onClick={() => void read()}>
            <RefreshCw size={14} aria-hidden="true" />
            重新读取
          </button>
          <button type="button" onClick={create}>
            <Plus size={14} aria-hidden="true" />
            新建文章
          </button>
          <button type="button" disabled={!selected} onClick={startEditing}>
            编辑当前
          </button>
          <button type="button" className="primary" disabled={busy || !dirty} onClick={() => void publish()}>
            <Send size={14} aria-hidden="true" />
            {busy ? '处理中…' : '发布全部更改'}
          </button>
        </div>
      </div>
      <div className="tutorial-tabs" role="group" aria-label="教程工作区">
        <button type="button" className={tab === 'directory' ? 'active' : undefined} onClick={() => setTab('directory')}>
          文章目录
        </button>
        <button type="button" className={tab === 'editor' ? 'active' : undefined} disabled={!selected} onClick={() => setTab('editor')}>
          编辑正文
        </button>
        <button type="button" className={tab === 'preview' ? 'active' : undefined} disabled={!selected} onClick={() => setTab('preview')}>
          实时预览
        </button>
      </div>
      <div className="tutorial-panes">
        <section className="tutorial-tree card pane-directory" aria-label="文章目录">
          <div className="tree-head">
            <div>
              <strong>文章目录</strong>
              <span>支持一级、二级或三级</span>
            </div>
            <button type="button" onClick={create}>
              <Plus size={14} aria-hidden="true" />
              新建
            </button>
          </div>
          {articles.length === 0 ? (
            <div className="empty-block">
              <strong>还没有教程</strong>
              <button type="button" onClick={create}>
                新建第一篇
              </button>
            </div>
          ) : (
            <div className="tree">
              {tree.top.map(entry)}
              {tree.categories.map((c) => {
                const key = `c-${c.name}`;
                const open = !collapsed.has(key);
                return (
                  <div key={key} className="tree-node">
                    <button type="button" className="tree-toggle" aria-expanded={open} onClick={() => toggle(key)}>
                      {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
                      {c.name}
                    </button>
                    {open && (
                      <div className="tree-children">
                        {c.articles.map(entry)}
                        {c.sections.map((s) => {
                          const skey = `c-${c.name}-${s.name}`;
                          const sopen = !collapsed.has(skey);
                          return (
                            <div key={skey} className="tree-node">
                              <button type="button" className="tree-toggle" aria-expanded={sopen} onClick={() => toggle(skey)}>
                                {sopen ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
                                {s.name}
                              </button>
                              {sopen && <div className="tree-children">{s.articles.map(entry)}</div>}
                            </div>
                          );
                        })}
                      </div>
                    )}
                  </div>
                );
              })}
            </div>
          )}
        </section>
        {!selected ? (
          <section className="tutorial-empty card pane-editor">
            <BookOpen size={48} aria-hidden="true" />
            <strong>选择或新建一篇教程</strong>
            <span>目录可以只用一级，也可以扩展到二级或三级。</span>
            <button type="button" onClick={create}>
              新建教程
            </button>
          </section>
        ) : (
          <>
            <section className="tutorial-form card pane-editor" aria-label="编辑正文">
              <div className="form-grid">
                <label className="field">
                  <span>一级目录（可选）</span>
                  <input
                    value={selected.category}
                    placeholder="不填则文章直接显示"
                    onChange={(e) => update(e.target.value ? { category: e.target.value } : { category: '', section: '' })}
                  />
                </label>
                <label className="field">
                  <span>二级目录（可选）</span>
                  <input value={selected.section} placeholder="需要三级结构时填写" disabled={!selected.category} onChange={(e) => update({ section: e.target.value })} />
                </label>
                <label className="field wide">
                  <span>文章标题（必填）</span>
                  <input value={selected.title} onChange={(e) => update({ title: e.target.value })} />
                </label>
              </div>
              <div className="form-row">
                <span className="depth-line">
                  当前显示为 <strong>{depthLabel(selected)}</strong>
                </span>
                <label className="switch">
                  <input type="checkbox" checked={!!selected.published} onChange={(e) => update({ published: e.target.checked })} />
                  <span>{selected.published ? '公开' : '草稿'}</span>
                </label>
                <button type="button" className="danger" onClick={remove}>
                  <Trash2 size={14} aria-hidden="true" />
                  删除
                </button>
              </div>
              <div className="markdown-caption">
                <span>MARKDOWN 正文 · 可编辑、可粘贴截图</span>
                <button type="button" onClick={startEditing}>
                  开始编辑
                </button>
                <span>{selected.markdown.length} 字符</span>
              </div>
              <label className="field">
                <span className="sr-only">教程 Markdown 正文</span>
                <textarea
                  ref={field}
                  className="markdown-field"
                  aria-label="教程 Markdown 正文"
                  placeholder="# 教程标题"
                  spellCheck={false}
                  value={selected.markdown}
                  onChange={(e) => update({ markdown: e.target.value })}
                  onPaste={onPaste}
                />
              </label>
            </section>
            <section className="tutorial-preview card pane-preview" aria-label="实时预览">
              <div className="preview-head">
                <strong>实时预览</strong>
                <span className={`tag${selected.published ? ' on' : ''}`}>
                  {selected.published ? (
                    <>
                      <Check size={12} aria-hidden="true" />
                      用户可见
                    </>
                  ) : (
                    '仅管理员可见'
                  )}
                </span>
              </div>
              <MarkdownView markdown={selected.markdown} />
            </section>
          </>
        )}
      </div>
    </div>
  );
}
