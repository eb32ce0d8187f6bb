// The message inbox: the thread list with its pinned group, and the open conversation.
import { ArrowLeft, CheckCheck, Download, GripVertical, Inbox as InboxIcon, Paperclip, Pin, PinOff, Search, Send, Trash2 } from 'lucide-react';
import { type DragEvent, type KeyboardEvent, useEffect, useRef, useState } from 'react';
import { dataUrlOf } from '../../shared/media_type';
import { relativeTime } from '../time';
import { type InboxThread, groupThreads } from './threads';
import { type Inbox, REPLY_FAILED } from './useInbox';

const DRAG_TYPE = 'text/corvane-thread-id';

interface Props {
  inbox: Inbox;
  pinned: string[];
  setPinned(ids: string[]): void;
  narrow: boolean;
}

export function InboxView({ inbox, pinned, setPinned, narrow }: Props) {
  const groups = groupThreads(inbox.threads, inbox.search, pinned);
  const listed = groups.pinned.length + groups.others.length;
  const togglePin = (id: string) => setPinned(pinned.includes(id) ? pinned.filter((p) => p !== id) : [id, ...pinned]);
  const remove = (t: InboxThread) => {
    if (!window.confirm(`确定删除「${t.name || t.id}」这个会话吗？删除后消息记录会从接收端移除。`)) return;
    setPinned(pinned.filter((p) => p !== t.id));
    inbox.remove(t);
  };
  const [dropActive, setDropActive] = useState(false);
  const onDropPinned = (e: DragEvent) => {
    e.preventDefault();
    setDropActive(false);
    const id = e.dataTransfer.getData(DRAG_TYPE);
    if (id && !pinned.includes(id)) setPinned([id, ...pinned]);
  };

  const card = (t: InboxThread) => (
    <ThreadCard
      key={t.id}
      thread={t}
      selected={inbox.selected?.id === t.id}
      pinned={pinned.includes(t.id)}
      onSelect={() => inbox.select(t)}
      onPin={() => togglePin(t.id)}
      onDelete={() => remove(t)}
    />
  );

  return (
    <div className={`inbox${inbox.open ? ' inbox-open' : ''}`}>
      <section className="inbox-list" aria-label="用户会话">
        <div className="inbox-list-head">
          <h2>用户会话</h2>
          <span className="inbox-count">{listed}</span>
        </div>
        <label className="search-field">
          <Search size={15} aria-hidden="true" />
          <input value={inbox.search} onChange={(e) => inbox.setSearch(e.target.value)} placeholder="搜索用户 ID 或消息" aria-label="搜索用户 ID 或消息" />
        </label>
        <div
          className={`pin-drop${dropActive ? ' active' : ''}`}
          onDragOver={(e) => {
            if (e.dataTransfer.types.includes(DRAG_TYPE)) {
              e.preventDefault();
              setDropActive(true);
            }
          }}
          onDragLeave={() => setDropActive(false)}
          onDrop={onDropPinned}
        >
          <Pin size={15} aria-hidden="true" />
          <div>
            <strong>重要对话</strong>
            <span>点击会话旁的图钉，固定需要跟进的对话</span>
          </div>
        </div>
        <div className="thread-groups">
          {listed === 0 ? (
            <div className="inbox-empty">
              <InboxIcon size={28} aria-hidden="true" />
              <strong>暂时没有用户消息</strong>
              <span>用户真正发送文字或文件后，才会在这里创建对话。</span>
            </div>
          ) : (
            <>
              {groups.pinned.length > 0 && (
                <div className="thread-group">
                  <h3>重要 · {groups.pinned.length}</h3>
                  {groups.pinned.map(card)}
                </div>
              )}
              <div className="thread-group">
                <h3>最新消息</h3>
                {groups.others.map(card)}
              </div>
            </>
          )}
        </div>
      </section>
      <Conversation inbox={inbox} pinned={inbox.selected ? pinned.includes(inbox.selected.id) : false} onPin={togglePin} onDelete={remove} narrow={narrow} />
    </div>
  );
}

function ThreadCard(props: { thread: InboxThread; selected: boolean; pinned: boolean; onSelect(): void; onPin(): void; onDelete(): void }) {
  const t = props.thread;
  return (
    <div
      className={`thread-card${props.selected ? ' selected' : ''}${t.unread ? ' unread' : ''}`}
      role="button"
      tabIndex={0}
      draggable
      data-thread-id={t.id}
      onDragStart={(e) => {
        e.dataTransfer.setData(DRAG_TYPE, t.id);
        e.dataTransfer.effectAllowed = 'move';
      }}
      onClick={props.onSelect}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) props.onSelect();
      }}
    >
      <GripVertical className="grip" size={14} aria-hidden="true" />
      <span className="avatar" aria-hidden="true">
        {(t.name || '用').slice(0, 1)}
        {t.unread && <i className="unread-dot" />}
      </span>
      <span className="thread-main">
        <span className="thread-top">
          <strong>{t.name || '匿名用户'}</strong>
          <time>{relativeTime(t.time)}</time>
        </span>
        <span className="thread-preview">{t.preview || '暂无消息'}</span>
        <span className="thread-id">ID · {t.id.slice(0, 10)}</span>
      </span>
      {t.unread && <span className="new-badge">新</span>}
      <span className="thread-actions">
        <button
          type="button"
          title={props.pinned ? '取消重要' : '设为重要'}
          aria-label={props.pinned ? '取消重要' : '设为重要'}
          onClick={(e) => {
            e.stopPropagation();
            props.onPin();
          }}
        >
          {props.pinned ? <PinOff size={14} /> : <Pin size={14} />}
        </button>
        <button
          type="button"
          title="删除会话"
          aria-label="删除会话"
          onClick={(e) => {
            e.stopPropagation();
            props.onDelete();
          }}
        >
          <Trash2 size={14} />
        </button>
      </span>
    </div>
  );
}

function Conversation({ inbox, pinned, onPin, onDelete, narrow }: { inbox: Inbox; pinned: boolean; onPin(id: string): void; onDelete(t: InboxThread): void; narrow: boolean }) {
  const t = inbox.selected;
  const [dragging, setDragging] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const count = t?.messages.length ?? 0;
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [t?.id, count]);

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing || narrow) return;
    e.preventDefault();
    inbox.sendReply();
  };

  return (
    <section
      className={`conversation${dragging ? ' file-dragging' : ''}`}
      aria-label="会话"
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes('Files')) {
          e.preventDefault();
          setDragging(true);
        }
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDragging(false);
      }}
      onDrop={(e) => {
        e.preventDefault();
        setDragging(false);
        const file = e.dataTransfer.files[0];
        if (file) inbox.sendFile(file);
      }}
    >
      <header className="conversation-head">
        <button type="button" className="back-button" onClick={() => inbox.setOpen(false)}>
          <ArrowLeft size={16} aria-hidden="true" />
          会话列表
        </button>
        <div className="conversation-title">
          <strong>{t ? t.name || '匿名用户' : '暂无会话'}</strong>
          <span> ID：{t ? t.id : '-'}</span>
        </div>
        <div className="conversation-actions">
          <button type="button" disabled={!t} onClick={() => t && onPin(t.id)}>
            {pinned ? <PinOff size={14} aria-hidden="true" /> : <Pin size={14} aria-hidden="true" />}
            {pinned ? '取消重要' : '设为重要'}
          </button>
          <button type="button" disabled={!t} onClick={() => t && inbox.markRead(t)}>
            <CheckCheck size={14} aria-hidden="true" />
            标记已读
          </button>
          <button type="button" className="danger" disabled={!t} onClick={() => t && onDelete(t)}>
            <Trash2 size={14} aria-hidden="true" />
            删除
          </button>
        </div>
      </header>
      <div className="messages">
        {count === 0 ? (
          <div className="inbox-empty">
            <strong>还没有消息</strong>
            <span>用户发送的内容会显示在这里</span>
          </div>
        ) : (
          t!.messages.map((m, i) => (
            <div key={m.id ?? i} className={`message ${m.from === 'owner' ? 'from-owner' : 'from-user'}`}>
              <div className="message-meta">
                {m.from === 'owner' ? '我' : '用户'} · {relativeTime(m.time)}
              </div>
              <div className="bubble">
                {m.kind === 'file' ? (
                  <a className="file-link" href={dataUrlOf(m.mime, typeof m.data === 'string' ? m.data : '')} download={m.fileName || undefined}>
                    <Download size={16} aria-hidden="true" />
                    <span>
                      <strong>{m.fileName}</strong>
                      <small>点击下载文件</small>
                    </span>
                  </a>
                ) : (
                  m.text
                )}
              </div>
            </div>
          ))
        )}
        <div ref={end} />
      </div>
      <form
        className="composer"
        onSubmit={(e) => {
          e.preventDefault();
          inbox.sendReply();
        }}
      >
        <input
          ref={fileInput}
          type="file"
          hidden
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) inbox.sendFile(file);
          }}
        />
        <button type="button" className="icon-button" title="发送文件" aria-label="发送文件" onClick={() => fileInput.current?.click()}>
          <Paperclip size={17} />
        </button>
        <textarea
          aria-label="回复消息"
          rows={2}
          value={inbox.reply}
          placeholder={`回复 ${t?.name || '用户'}…`}
          onChange={(e) => inbox.setReply(e.target.value)}
          onKeyDown={onKey}
        />
        <button type="submit" className="send-button" title="发送消息" aria-label="发送消息">
          <Send size={17} />
        </button>
      </form>
      {inbox.replyFailed && (
        <p className="composer-error" role="alert">
          {REPLY_FAILED}
        </p>
      )}
    </section>
  );
}
