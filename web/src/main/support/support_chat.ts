// The support conversation with the maker's staff: polled from page load on, whichever screen
// shows; texts and files are sent to the maker's service.
import { useCallback, useEffect, useRef, useState } from 'react';
import { bytesToBase64 } from '../../shared/base64';
import { DEFAULT_USER_NAME, USER_NAME_KEY } from '../shell/identity';
import { mirrorText } from '../../shared/storage';

export const POLL_INTERVAL_MS = 3000;
export const USER_NAME_MAX = 24;
export const GREETING_TEXT = '你好！欢迎使用 Corvane。有什么可以帮你？';
export const SEND_FAILED = '消息发送失败，请稍后重试。';
export const FILE_SEND_FAILED = '文件发送失败，请稍后重试。';
export const RECEIVED = '已收到。';
const JUST_NOW = '刚刚';

export interface ChatMessage {
  /** `me` for the maker's side, `user` for this user. */
  from: string;
  text: string;
  time: string;
  id?: unknown;
  kind?: string;
  fileName?: string;
  mime?: string;
  data?: string;
  userId?: string;
  userName?: string;
}

const GREETING: ChatMessage = { from: 'me', text: GREETING_TEXT, time: JUST_NOW };
const fromMe = (text: string): ChatMessage => ({ from: 'me', text, time: JUST_NOW });

/** A request address: the base without one trailing slash, then the path. */
export const serviceUrl = (base: string, path: string): string => base.replace(/\/$/, '') + path;

/** The conversation as the service holds it, behind the greeting. */
export function conversationOf(answer: unknown): ChatMessage[] {
  const list = answer && typeof answer === 'object' ? (answer as { messages?: unknown }).messages : undefined;
  const messages = Array.isArray(list) ? list : [];
  return [
    GREETING,
    ...messages
      .filter((m): m is Record<string, unknown> => !!m && typeof m === 'object')
      .map((m) => ({ ...m, from: m.from === 'owner' ? 'me' : m.from, time: JUST_NOW }) as ChatMessage),
  ];
}

/** The text of the answer bubble to a sent message. */
export function replyText(answer: unknown): string {
  const a = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  if (typeof a.reply === 'string' && a.reply) return a.reply;
  if (typeof a.message === 'string' && a.message) return a.message;
  return RECEIVED;
}

const postJson = (url: string, body: unknown) =>
  fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

export interface SupportChat {
  messages: ChatMessage[];
  draft: string;
  setDraft: (text: string) => void;
  send: () => Promise<void>;
  sendFile: (file: File | null | undefined) => Promise<void>;
  userName: string;
  setUserName: (name: string) => void;
}

export function useSupportChat(apiBase: string, userId: string, initialUserName: string): SupportChat {
  const [messages, setMessages] = useState<ChatMessage[]>([GREETING]);
  const [draft, setDraftState] = useState('');
  const [userName, setUserNameState] = useState(initialUserName);
  const draftRef = useRef(draft);
  const nameRef = useRef(userName);

  const setDraft = useCallback((text: string) => {
    draftRef.current = text;
    setDraftState(text);
  }, []);

  // Polling. A poll that is still waiting makes the next ticks skip, so a service that never
  // answers does not collect a new waiting request every few seconds.
  useEffect(() => {
    if (!apiBase) return;
    let live = true;
    let waiting = false;
    const url = serviceUrl(apiBase, `/messages?userId=${encodeURIComponent(userId)}`);
    const poll = async () => {
      if (waiting) return;
      waiting = true;
      try {
        const response = await fetch(url);
        if (!response.ok) return;
        const answer = await response.json();
        if (live) setMessages(conversationOf(answer));
      } catch {
        // Silent: the list stays as it is.
      } finally {
        waiting = false;
      }
    };
    void poll();
    const timer = setInterval(poll, POLL_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [apiBase, userId]);

  const append = useCallback((message: ChatMessage) => setMessages((list) => [...list, message]), []);

  const send = useCallback(async () => {
    const text = draftRef.current;
    if (!text.trim()) return;
    append({ from: 'user', text, time: JUST_NOW });
    setDraft('');
    if (!apiBase) return;
    try {
      const response = await postJson(serviceUrl(apiBase, '/messages'), { message: text, userId, userName: nameRef.current });
      append(fromMe(replyText(await response.json())));
    } catch {
      append(fromMe(SEND_FAILED));
    }
  }, [apiBase, userId, append, setDraft]);

  const sendFile = useCallback(
    async (file: File | null | undefined) => {
      if (!file) return;
      let data: string;
      try {
        data = bytesToBase64(new Uint8Array(await file.arrayBuffer()));
      } catch {
        append(fromMe(FILE_SEND_FAILED));
        return;
      }
      const fields = { userId, userName: nameRef.current, fileName: file.name, mime: file.type, data };
      const bubble: ChatMessage = { from: 'user', kind: 'file', text: file.name, time: JUST_NOW, ...fields };
      if (!apiBase) {
        append(bubble);
        return;
      }
      try {
        await postJson(serviceUrl(apiBase, '/files'), fields);
        append(bubble);
      } catch {
        append(fromMe(FILE_SEND_FAILED));
      }
    },
    [apiBase, userId, append],
  );

  const setUserName = useCallback((name: string) => {
    const value = name.trim().slice(0, USER_NAME_MAX) || DEFAULT_USER_NAME;
    mirrorText(USER_NAME_KEY, value);
    nameRef.current = value;
    setUserNameState(value);
  }, []);

  return { messages, draft, setDraft, send, sendFile, userName, setUserName };
}
