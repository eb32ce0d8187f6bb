import type { EventCallback, Transport } from '../../src/shared/transport';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A transport that records calls and lets a test finish event registrations by hand. */
export function fakeTransport(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<EventCallback>>();
  const registrations: Array<() => void> = [];
  let id = 0;
  const transport: Transport = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      try {
        return Promise.resolve(answer(cmd, args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    listen(event, callback) {
      return new Promise((resolve) => {
        registrations.push(() => {
          const set = listeners.get(event) ?? new Set();
          set.add(callback);
          listeners.set(event, set);
          resolve(() => set.delete(callback));
        });
      });
    },
  };
  return {
    transport,
    calls,
    /** Completes every registration made so far. */
    completeRegistrations() {
      while (registrations.length) registrations.shift()!();
    },
    emit(event: string, payload: unknown) {
      for (const cb of listeners.get(event) ?? []) cb({ event, id: ++id, payload });
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
}

export const flush = () => new Promise((r) => setTimeout(r, 0));
