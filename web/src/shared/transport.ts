// The page side of the road to the back end, the same whatever the web engine. A call goes out
// as a message {id, cmd, args} through the engine's postMessage (WebKit: the handler named
// "corvane"; WebView2: chrome.webview); its answer comes back as a script that calls
// window.__corvaneAnswer(id, ok, text) with the answer's JSON text (or the error text), which is
// parsed here. Events arrive as scripts calling window.__corvaneEvent(name, payload) on the same
// road, so answers and events keep their order. In WebView2 the page also reports the files
// dragged over it, whose paths only the back end can read (file_drags.ts).

import { failureText } from './failure';
import { reportFileDrags, sendsFiles } from './file_drags';

export interface CorvaneEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback = (event: CorvaneEvent) => void;

export interface Transport {
  /** Calls a command (or a `plugin:` platform operation); rejects with the error text. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers an event listener; resolves, later, with the function that ends it. */
  listen(event: string, callback: EventCallback): Promise<() => void>;
}

interface MessagePort {
  postMessage(message: unknown): unknown;
}

type EventSink = (name: string, payload: unknown) => void;
type AnswerSink = (id: unknown, ok: unknown, text: unknown) => void;

interface CorvaneWindow {
  webkit?: { messageHandlers?: Record<string, MessagePort | undefined> };
  chrome?: { webview?: MessagePort };
  crypto?: Crypto;
  __corvaneEvent?: EventSink;
  __corvaneAnswer?: AnswerSink;
  __CORVANE_WINDOW_LABEL__?: string;
}

/** A rejection reaches the screens as the plain error text, never an error object. */
export function normaliseRejection(reason: unknown): string {
  return failureText(reason);
}

/** Per-window table of event listeners, fed by window.__corvaneEvent. */
class EventHub {
  private nextId = 1;
  private listeners = new Map<number, { event: string; callback: EventCallback }>();

  dispatch(name: string, payload: unknown): void {
    for (const [id, entry] of [...this.listeners]) {
      if (entry.event !== name || !this.listeners.has(id)) continue;
      try {
        entry.callback({ event: name, id, payload });
      } catch (err) {
        console.error(err);
      }
    }
  }

  add(event: string, callback: EventCallback): () => void {
    const id = this.nextId++;
    this.listeners.set(id, { event, callback });
    return () => {
      this.listeners.delete(id);
    };
  }
}

const hubs = new WeakMap<object, EventHub>();

function hubFor(win: CorvaneWindow): EventHub {
  let hub = hubs.get(win);
  if (!hub) {
    const created = new EventHub();
    hubs.set(win, created);
    const previous = win.__corvaneEvent;
    win.__corvaneEvent = (name, payload) => {
      created.dispatch(name, payload);
      if (previous) previous(name, payload);
    };
    hub = created;
  }
  return hub;
}

/** The message a call posts. */
export interface CallMessage {
  id: string;
  cmd: string;
  args: Record<string, unknown>;
}

/** The error text of an answer that is not JSON. */
export const NOT_JSON_ANSWER = 'the answer is not JSON';

/**
 * How long a call waits for its answer before the page gives up on it, by command. A call the
 * back end never answers (a message it could not read, a document it no longer knows) would
 * otherwise hold its screen for ever. Every command ends well within its limit: one HTTP
 * request of the back end may take up to 10 minutes, so an ordinary command gets 15; installs,
 * removals, downloads and the other commands that run several downloads or installers in a row,
 * and the file dialogs, which wait for the user, get 3 hours.
 */
export interface CallLimits {
  ordinaryMs: number;
  longMs: number;
  isLong(cmd: string): boolean;
}

const LONG_COMMAND = /^(install|uninstall|download|prepare|import|configure|clean|restore|create)_|^plugin:dialog\|/;

export const CALL_LIMITS: CallLimits = {
  ordinaryMs: 15 * 60_000,
  longMs: 3 * 60 * 60_000,
  isLong: (cmd) => LONG_COMMAND.test(cmd),
};

/** The rejection of a call whose answer did not come within its limit. */
export function noAnswerText(limitMs: number): string {
  const minutes = Math.max(1, Math.round(limitMs / 60_000));
  return `程序在 ${minutes} 分钟内没有应答，操作已停止等待，请重试或重新打开 Corvane`;
}

/**
 * The calls of one document waiting for their answers. Ids carry a random part of the document's
 * own, so an answer meant for the document before a reload never settles a call of this one.
 */
export class CallTable {
  private readonly prefix: string;
  private next = 1;
  private readonly waiting = new Map<
    string,
    { resolve: (v: unknown) => void; reject: (e: unknown) => void; timer: ReturnType<typeof setTimeout> }
  >();

  constructor(
    random: (bytes: Uint8Array) => Uint8Array,
    private readonly limits: CallLimits = CALL_LIMITS,
  ) {
    const bytes = random(new Uint8Array(8));
    this.prefix = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  /** How many calls still wait. */
  get size(): number {
    return this.waiting.size;
  }

  /**
   * Posts the call; the Promise settles when its answer arrives (rejecting with the error text),
   * or rejects with `noAnswerText` once the command's limit has passed without one.
   */
  call(post: (message: CallMessage) => void, cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const id = `${this.prefix}-${this.next++}`;
    const limitMs = this.limits.isLong(cmd) ? this.limits.longMs : this.limits.ordinaryMs;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        if (this.waiting.delete(id)) reject(noAnswerText(limitMs));
      }, limitMs);
      this.waiting.set(id, { resolve, reject, timer });
      try {
        post({ id, cmd, args });
      } catch (err) {
        clearTimeout(timer);
        this.waiting.delete(id);
        reject(normaliseRejection(err));
      }
    });
  }

  /** Settles the call `id` with an answer's text; false when no call of this table has that id. */
  answer(id: unknown, ok: unknown, text: unknown): boolean {
    const pending = typeof id === 'string' ? this.waiting.get(id) : undefined;
    if (!pending) return false;
    this.waiting.delete(id as string);
    clearTimeout(pending.timer);
    if (ok !== true) {
      pending.reject(normaliseRejection(text));
      return true;
    }
    let value: unknown;
    try {
      value = JSON.parse(String(text));
    } catch {
      pending.reject(NOT_JSON_ANSWER);
      return true;
    }
    pending.resolve(value);
    return true;
  }
}

const tables = new WeakMap<object, CallTable>();

function randomBytes(win: CorvaneWindow): (bytes: Uint8Array) => Uint8Array {
  const crypto = win.crypto ?? globalThis.crypto;
  return (bytes) => crypto.getRandomValues(bytes);
}

function tableFor(win: CorvaneWindow): CallTable {
  let table = tables.get(win);
  if (!table) {
    const created = new CallTable(randomBytes(win));
    tables.set(win, created);
    // An answer that is not one of ours goes on to whoever listened before.
    const previous = win.__corvaneAnswer;
    win.__corvaneAnswer = (id, ok, text) => {
      if (!created.answer(id, ok, text) && previous) previous(id, ok, text);
    };
    table = created;
  }
  return table;
}

/** The engine's road for calls: WebKit's script-message handler or WebView2's chrome.webview. */
function messagePort(w: CorvaneWindow): MessagePort | null {
  const webkit = w.webkit?.messageHandlers?.corvane;
  if (webkit && typeof webkit.postMessage === 'function') return webkit;
  const webview = w.chrome?.webview;
  if (webview && typeof webview.postMessage === 'function') return webview;
  return null;
}

const dragReporters = new WeakSet<object>();

/** Where only the page sees file drags (WebView2), it reports them, once per window. */
function reportDragsOnce(w: CorvaneWindow, port: MessagePort): void {
  if (port !== w.chrome?.webview || !sendsFiles(port) || dragReporters.has(w)) return;
  const target = w as unknown as Parameters<typeof reportFileDrags>[0];
  if (typeof target.addEventListener !== 'function') return;
  dragReporters.add(w);
  reportFileDrags(target, port);
}

/** The program's transport, or null when the page runs outside the program. */
export function desktopTransport(win: Window = window): Transport | null {
  const w = win as unknown as CorvaneWindow;
  const port = messagePort(w);
  if (!port) return null;
  const hub = hubFor(w);
  const table = tableFor(w);
  reportDragsOnce(w, port);
  const post = (message: CallMessage) => {
    port.postMessage(message);
  };
  return {
    invoke(cmd, args = {}) {
      return table.call(post, cmd, args);
    },
    listen(event, callback) {
      // Registration completes on a later turn, as the event system of a framework would.
      return Promise.resolve().then(() => hub.add(event, callback));
    },
  };
}

/** The label of the window that shows this page ("main" or "balance-alert"). */
export function windowLabel(win: Window = window): string {
  return (win as unknown as CorvaneWindow).__CORVANE_WINDOW_LABEL__ ?? 'main';
}
