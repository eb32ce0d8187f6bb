// The page side of the road to the back end. Inside the program the platform layer offers a
// script-message handler named "corvane" whose postMessage returns a Promise, and delivers events
// by calling window.__corvaneEvent(name, payload) in every web view.

import { failureText } from './failure';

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

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown> | unknown;
}

type EventSink = (name: string, payload: unknown) => void;

interface CorvaneWindow {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  __corvaneEvent?: EventSink;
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

/** The program's transport, or null when the page runs outside the program. */
export function desktopTransport(win: Window = window): Transport | null {
  const w = win as unknown as CorvaneWindow;
  const handler = w.webkit?.messageHandlers?.corvane;
  if (!handler || typeof handler.postMessage !== 'function') return null;
  const hub = hubFor(w);
  return {
    async invoke(cmd, args = {}) {
      try {
        return await handler.postMessage({ cmd, args });
      } catch (err) {
        throw normaliseRejection(err);
      }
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
