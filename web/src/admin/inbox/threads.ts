// The inbox's thread list: what the service answers, filtered, grouped and ordered.

export interface ChatMessage {
  id?: string;
  from?: 'user' | 'owner' | string;
  text?: string;
  time?: string;
  kind?: string;
  fileName?: string;
  mime?: string;
  data?: string;
}

export interface InboxThread {
  id: string;
  name?: string;
  preview?: string;
  time?: string;
  unread?: boolean;
  messages: ChatMessage[];
}

/** The threads of an answer that hold at least one message from the user (anything else is empty). */
export function userThreads(answer: unknown): InboxThread[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (t): t is InboxThread =>
      !!t && typeof t === 'object' && typeof t.id === 'string' && Array.isArray(t.messages) && t.messages.some((m: ChatMessage) => m?.from === 'user'),
  );
}

/** The ids of the user messages of these threads, in list order. */
export function userMessages(threads: InboxThread[]): { thread: InboxThread; message: ChatMessage }[] {
  const out: { thread: InboxThread; message: ChatMessage }[] = [];
  for (const thread of threads) {
    for (const message of thread.messages) {
      if (message?.from === 'user' && typeof message.id === 'string' && message.id) out.push({ thread, message });
    }
  }
  return out;
}

const timeOf = (t: InboxThread): number => {
  const v = typeof t.time === 'string' ? Date.parse(t.time) : NaN;
  return Number.isNaN(v) ? -Infinity : v;
};

/** Unread first, then newest first; a missing time counts as the earliest instant. */
export function byUnreadThenTime(a: InboxThread, b: InboxThread): number {
  if (!!a.unread !== !!b.unread) return a.unread ? -1 : 1;
  const ta = timeOf(a);
  const tb = timeOf(b);
  return ta === tb ? 0 : tb > ta ? 1 : -1;
}

export function groupThreads(threads: InboxThread[], search: string, pinned: string[]): { pinned: InboxThread[]; others: InboxThread[] } {
  const q = search.toLowerCase();
  const shown = threads.filter((t) => `${t.name ?? ''} ${t.id} ${t.preview ?? ''}`.toLowerCase().includes(q));
  const isPinned = new Set(pinned);
  return {
    pinned: shown.filter((t) => isPinned.has(t.id)).sort(byUnreadThenTime),
    others: shown.filter((t) => !isPinned.has(t.id)).sort(byUnreadThenTime),
  };
}

/** The text a notification shows for a new user message. */
export function notificationBody(m: ChatMessage): string {
  if (m.kind === 'file') return `发送了文件：${m.fileName ?? ''}`;
  return m.text ? m.text : '发来一条新消息';
}
