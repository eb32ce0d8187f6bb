import { Check, FileUp, Paperclip, Pencil, Send } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { dataUrlOf } from '../../shared/media_type';
import { USER_NAME_MAX, type ChatMessage, type SupportChat as Chat } from './support_chat';
import './support.css';

const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');

function NameEditor({ name, onSave }: { name: string; onSave: (name: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [value, setValue] = useState(name);
  const save = () => {
    onSave(value);
    setEditing(false);
  };
  if (!editing) {
    return (
      <div className="chat-identity">
        <span className="chat-user-name">{name}</span>
        <button
          type="button"
          className="icon-btn"
          aria-label="修改名称"
          title="修改名称"
          onClick={() => {
            setValue(name);
            setEditing(true);
          }}
        >
          <Pencil size={15} aria-hidden="true" />
        </button>
      </div>
    );
  }
  return (
    <div className="chat-identity">
      <input
        className="chat-name-input"
        aria-label="名称"
        value={value}
        maxLength={USER_NAME_MAX}
        autoFocus
        onChange={(e) => setValue(e.target.value.slice(0, USER_NAME_MAX))}
        onKeyDown={(e) => {
          if (e.key === 'Enter') save();
        }}
      />
      <button type="button" className="icon-btn" aria-label="保存名称" title="保存名称" onClick={save}>
        <Check size={15} aria-hidden="true" />
      </button>
    </div>
  );
}

function Bubble({ message }: { message: ChatMessage }) {
  if (message.kind === 'file') {
    return (
      <a className="chat-bubble chat-file" href={dataUrlOf(message.mime, message.data ?? '')} download={message.fileName || 'file'}>
        <span>📎 {message.fileName}</span>
        <small>点击下载</small>
      </a>
    );
  }
  return <div className="chat-bubble">{message.text}</div>;
}

/** The support conversation with the maker's staff. */
export function SupportChat({ chat }: { chat: Chat }) {
  const [dragging, setDragging] = useState(false);
  // Enter and leave fire for every child the pointer crosses; the mark goes only when the
  // pointer has left the whole conversation.
  const depth = useRef(0);
  const fileInput = useRef<HTMLInputElement>(null);
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    end.current?.scrollIntoView?.({ block: 'end' });
  }, [chat.messages.length]);

  return (
    <section className="screen support-chat">
      <header className="screen-head">
        <div>
          <span className="kicker">SUPPORT</span>
          <h1>联系我</h1>
        </div>
        <NameEditor name={chat.userName} onSave={chat.setUserName} />
      </header>
      <div
        className={`panel chat-conversation${dragging ? ' is-dragging' : ''}`}
        aria-label="对话"
        onDragEnter={(e) => {
          if (!hasFiles(e)) return;
          e.preventDefault();
          depth.current++;
          setDragging(true);
        }}
        onDragOver={(e) => {
          if (hasFiles(e)) e.preventDefault();
        }}
        onDragLeave={() => {
          depth.current = Math.max(0, depth.current - 1);
          if (depth.current === 0) setDragging(false);
        }}
        onDrop={(e) => {
          e.preventDefault();
          depth.current = 0;
          setDragging(false);
          void chat.sendFile(e.dataTransfer?.files?.[0]);
        }}
      >
        <ol className="chat-messages">
          {chat.messages.map((m, i) => (
            <li key={i} className={`chat-row from-${m.from}`} data-from={m.from}>
              <span className="chat-avatar" aria-hidden="true">
                {m.from === 'me' ? 'AI' : m.from === 'user' ? '你' : ''}
              </span>
              <div className="chat-message">
                <Bubble message={m} />
                <span className="chat-time">{m.time}</span>
              </div>
            </li>
          ))}
        </ol>
        <div ref={end} />
        {dragging && (
          <div className="chat-drop-overlay">
            <FileUp size={28} aria-hidden="true" />
            <span>松开发送</span>
          </div>
        )}
      </div>
      <div className="chat-composer">
        <button type="button" className="icon-btn" title="发送文件" aria-label="发送文件" onClick={() => fileInput.current?.click()}>
          <Paperclip size={18} aria-hidden="true" />
        </button>
        <input
          ref={fileInput}
          type="file"
          hidden
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            void chat.sendFile(file);
          }}
        />
        <textarea
          aria-label="消息"
          placeholder="输入消息…"
          value={chat.draft}
          rows={2}
          onChange={(e) => chat.setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void chat.send();
            }
          }}
        />
        <button type="button" className="btn btn-primary" aria-label="发送" onClick={() => void chat.send()}>
          <Send size={16} aria-hidden="true" />
          发送
        </button>
      </div>
    </section>
  );
}
