// The inbox's model: polling the service every 2 s, the thread list and selection, and the
// staff's actions on a thread.
import { useCallback, useEffect, useRef, useState } from 'react';
import { joinUrl, request, segment } from '../api';
import { bytesToBase64 } from '../../shared/base64';
import { type ChatMessage, type InboxThread, userMessages, userThreads } from './threads';

export const REPLY_FAILED = '回复发送失败，请稍后重试。';

export interface Inbox {
  threads: InboxThread[];
  selected: InboxThread | null;
  connected: boolean;
  search: string;
  setSearch(v: string): void;
  reply: string;
  setReply(v: string): void;
  replyFailed: boolean;
  /** The narrow layout shows the open thread instead of the list. */
  open: boolean;
  setOpen(v: boolean): void;
  poll(): void;
  select(thread: InboxThread): void;
  selectId(id: string): void;
  markRead(thread: InboxThread): void;
  sendReply(): void;
  sendFile(file: File): void;
  remove(thread: InboxThread): void;
}

export function useInbox(base: string, onNew: (thread: InboxThread, message: ChatMessage) => void): Inbox {
  const [threads, setThreads] = useState<InboxThread[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [connected, setConnected] = useState(false);
  const [search, setSearch] = useState('');
  const [reply, setReplyText] = useState('');
  const [replyFailed, setReplyFailed] = useState(false);
  const [open, setOpen] = useState(false);

  const baseRef = useRef(base);
  baseRef.current = base;
  const onNewRef = useRef(onNew);
  onNewRef.current = onNew;
  const seen = useRef(new Set<string>());
  const succeeded = useRef(false);
  // The base whose timer poll is still waiting: ticks start no second one behind it.
  const waiting = useRef<string | null>(null);
  const replyRef = useRef('');

  const runPoll = useCallback(async (timer: boolean) => {
    const b = baseRef.current;
    if (timer) {
      if (waiting.current === b) return;
      waiting.current = b;
    }
    try {
      let reply;
      try {
        reply = await request(joinUrl(b, '/messages?box=owner'));
      } catch {
        reply = null;
      }
      if (b !== baseRef.current) return;
      if (!reply || !reply.ok || reply.data === null) {
        setConnected(false);
        return;
      }
      const list = userThreads(reply.data);
      const collected = userMessages(list);
      if (succeeded.current) {
        for (const { thread, message } of collected) {
          if (!seen.current.has(message.id!)) onNewRef.current(thread, message);
        }
      }
      for (const { message } of collected) seen.current.add(message.id!);
      succeeded.current = true;
      setThreads(list);
      setSelectedId((prev) => list.find((t) => t.id === prev)?.id ?? list[0]?.id ?? null);
      setConnected(true);
    } finally {
      if (timer && waiting.current === b) waiting.current = null;
    }
  }, []);

  useEffect(() => {
    void runPoll(true);
    const id = setInterval(() => void runPoll(true), 2000);
    return () => clearInterval(id);
  }, [base, runPoll]);

  const poll = useCallback(() => void runPoll(false), [runPoll]);
  const selected = threads.find((t) => t.id === selectedId) ?? null;

  /** Sends one request about a thread, then polls; an id that cannot be a path segment sends nothing. */
  const act = useCallback(
    async (id: string, suffix: string, init: { method?: string; body?: unknown } = {}): Promise<boolean> => {
      const seg = segment(id);
      if (seg === null) return false;
      let ok = false;
      try {
        ok = (await request(joinUrl(baseRef.current, `/messages/${seg}${suffix}`), init)).ok;
      } catch {
        ok = false;
      }
      poll();
      return ok;
    },
    [poll],
  );

  const markRead = useCallback(
    (thread: InboxThread) => {
      setThreads((list) => list.map((t) => (t.id === thread.id ? { ...t, unread: false } : t)));
      void act(thread.id, '/read', { method: 'POST' });
    },
    [act],
  );

  const select = useCallback(
    (thread: InboxThread) => {
      setSelectedId(thread.id);
      setOpen(true);
      if (thread.unread) markRead(thread);
    },
    [markRead],
  );

  const setReply = useCallback((v: string) => {
    replyRef.current = v;
    setReplyText(v);
  }, []);

  const sendReply = useCallback(() => {
    const text = replyRef.current;
    if (!text.trim() || !selected) return;
    setReply('');
    setReplyFailed(false);
    void act(selected.id, '/reply', { method: 'POST', body: { message: text } }).then((ok) => {
      if (ok) return;
      // The text was cleared before sending: give it back unless something new was typed.
      if (replyRef.current === '') setReply(text);
      setReplyFailed(true);
    });
  }, [act, selected, setReply]);

  const sendFile = useCallback(
    (file: File) => {
      if (!selected) return;
      const id = selected.id;
      void file.arrayBuffer().then((buf) =>
        act(id, '/files', { method: 'POST', body: { fileName: file.name, mime: file.type, data: bytesToBase64(new Uint8Array(buf)) } }),
      );
    },
    [act, selected],
  );

  const remove = useCallback(
    (thread: InboxThread) => {
      setSelectedId((prev) => (prev === thread.id ? null : prev));
      void act(thread.id, '', { method: 'DELETE' });
    },
    [act],
  );

  return {
    threads,
    selected,
    connected,
    search,
    setSearch,
    reply,
    setReply,
    replyFailed,
    open,
    setOpen,
    poll,
    select,
    selectId: (id: string) => setSelectedId(id),
    markRead,
    sendReply,
    sendFile,
    remove,
  };
}
