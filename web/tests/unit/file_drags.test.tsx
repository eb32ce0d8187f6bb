import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { reactMount } from './react_mount';
import { flush } from './fake_transport';
import { reportFileDrags, type DragReport } from '../../src/shared/file_drags';
import { desktopTransport } from '../../src/shared/transport';
import { createBridge } from '../../src/shared/bridge';
import { SkillsScreen } from '../../src/main/skills/SkillsScreen';

// WebView2's chrome.webview as the page sees it: what is posted, and the objects beside it.
function webviewPort() {
  const posted: unknown[] = [];
  const beside: unknown[] = [];
  const port = {
    postMessage: vi.fn((m: unknown) => void posted.push(JSON.parse(JSON.stringify(m)))),
    postMessageWithAdditionalObjects: vi.fn((m: unknown, objects: unknown) => {
      posted.push(JSON.parse(JSON.stringify(m)));
      beside.push(objects);
    }),
  };
  return { port, posted, beside };
}

interface DragInit {
  x?: number;
  y?: number;
  types?: string[];
  files?: unknown[];
}

// A drag event as the engine fires it (jsdom has no DragEvent): its place and what it carries.
function drag(target: EventTarget, type: string, { x = 0, y = 0, types = ['Files'], files = [] }: DragInit = {}) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  const dataTransfer = { types, files, dropEffect: 'none' };
  Object.defineProperties(event, {
    clientX: { value: x },
    clientY: { value: y },
    dataTransfer: { value: dataTransfer },
  });
  target.dispatchEvent(event);
  return { prevented: event.defaultPrevented, dataTransfer };
}

function dragWindow(ratio?: number) {
  return Object.assign(new EventTarget(), { devicePixelRatio: ratio });
}

describe('file drags reported where only the page sees them', () => {
  it('reports enter, moves and the final leave in physical pixels, and takes every file drag', () => {
    const win = dragWindow(1.5);
    const { port, posted } = webviewPort();
    reportFileDrags(win, port);
    expect(drag(win, 'dragenter', { x: 10, y: 20 }).prevented).toBe(true);
    const over = drag(win, 'dragover', { x: 10, y: 20 });
    expect(over.prevented).toBe(true);
    expect(over.dataTransfer.dropEffect).toBe('copy');
    drag(win, 'dragover', { x: 11, y: 20 });
    drag(win, 'dragover', { x: 11, y: 20 });
    // Onto a child and off its parent: still over the window.
    drag(win, 'dragenter', { x: 12, y: 21 });
    drag(win, 'dragleave', { x: 12, y: 21 });
    drag(win, 'dragleave', { x: 0, y: 0 });
    // A leave with nothing entered is no news.
    drag(win, 'dragleave');
    expect(posted).toEqual<DragReport[]>([
      { drag: 'enter', position: { x: 15, y: 30 } },
      { drag: 'over', position: { x: 16.5, y: 30 } },
      { drag: 'leave' },
    ]);
  });

  it('sends a drop with its files beside the message, and counts a ratio it lacks as 1', () => {
    const win = dragWindow(undefined);
    const { port, posted, beside } = webviewPort();
    reportFileDrags(win, port);
    const files = [{ name: 'skills-main' }, { name: 'SKILL.md' }];
    drag(win, 'dragenter', { x: 5, y: 5 });
    expect(drag(win, 'drop', { x: 200, y: 100.5, files }).prevented).toBe(true);
    expect(posted).toEqual([
      { drag: 'enter', position: { x: 5, y: 5 } },
      { drag: 'drop', position: { x: 200, y: 100.5 } },
    ]);
    expect(beside).toHaveLength(1);
    expect(beside[0]).toBe(files);
    expect(port.postMessageWithAdditionalObjects).toHaveBeenCalledTimes(1);
    // The drop ended the drag: the next one starts with an enter again.
    drag(win, 'dragenter', { x: 1, y: 1 });
    expect(posted.at(-1)).toEqual({ drag: 'enter', position: { x: 1, y: 1 } });
  });

  it('leaves drags of anything but files alone', () => {
    const win = dragWindow(1);
    const { port, posted } = webviewPort();
    reportFileDrags(win, port);
    for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
      expect(drag(win, type, { types: ['text/plain', 'text/uri-list'] }).prevented).toBe(false);
    }
    expect(posted).toEqual([]);
  });

  it('reports a drop whose files the engine refuses without them, and stops when told', () => {
    const win = dragWindow(2);
    const { port, posted } = webviewPort();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    port.postMessageWithAdditionalObjects.mockImplementation(() => {
      throw new TypeError('not a File');
    });
    const stop = reportFileDrags(win, port);
    drag(win, 'drop', { x: 3, y: 4, files: [{}] });
    expect(posted).toEqual([{ drag: 'drop', position: { x: 6, y: 8 } }]);
    stop();
    expect(drag(win, 'dragenter', { x: 3, y: 4 }).prevented).toBe(false);
    expect(posted).toHaveLength(1);
  });
});

describe('the transport reports drags in WebView2 only', () => {
  it.each([
    ['WebView2', (port: object) => ({ chrome: { webview: port } }), 1],
    ['WebKitGTK, whose window takes the drags itself', (port: object) => ({ webkit: { messageHandlers: { corvane: port } } }), 0],
    [
      'a WebView2 runtime that cannot send files beside a message',
      (port: object) => ({ chrome: { webview: { postMessage: (port as { postMessage: () => void }).postMessage } } }),
      0,
    ],
  ])('%s', (_name, engine, reports) => {
    const { port, posted } = webviewPort();
    const win = Object.assign(dragWindow(1), engine(port));
    // Every screen asks for the transport: the drags are still reported once.
    desktopTransport(win as unknown as Window);
    desktopTransport(win as unknown as Window);
    drag(win, 'drop', { x: 1, y: 2 });
    expect(posted).toHaveLength(reports);
  });
});

describe('a file dropped on the skills screen in WebView2', () => {
  const mount = reactMount();
  const w = window as unknown as { chrome?: unknown; __corvaneAnswer?: (id: unknown, ok: boolean, text: string) => void; __corvaneEvent?: (name: string, payload: unknown) => void };

  afterEach(() => {
    delete w.chrome;
  });

  it('imports the folder the back end read from the dropped file, when it landed on the zone', async () => {
    const imports: unknown[] = [];
    // The back end behind chrome.webview: answers calls, and answers a drag report with the
    // event the GTK build sends, the paths read from the objects beside a drop.
    const later = (fn: () => void) => setTimeout(fn, 0);
    const answerCall = (m: { id: string; cmd: string; args: { sourcePath?: unknown } }) => {
      const value = m.cmd === 'skills_status' ? { installed: false, count: 0 } : { ok: true, message: '已导入 1 个 Skills' };
      if (m.cmd === 'import_skills') imports.push(m.args.sourcePath);
      later(() => w.__corvaneAnswer!(m.id, true, JSON.stringify(value)));
    };
    const backEnd = (message: unknown, objects: ArrayLike<{ path: string }> = []) => {
      const m = message as { drag?: string; position?: unknown; id: string; cmd: string; args: { sourcePath?: unknown } };
      if (!m.drag) return answerCall(m);
      const paths = m.drag === 'drop' ? Array.from(objects, (f) => f.path) : [];
      later(() => w.__corvaneEvent!('corvane://drag-drop', { type: m.drag, paths, ...(m.position ? { position: m.position } : {}) }));
    };
    w.chrome = { webview: { postMessage: (m: unknown) => backEnd(m), postMessageWithAdditionalObjects: backEnd } };
    const bridge = createBridge(desktopTransport(window)!);
    await act(async () => mount.root.render(<SkillsScreen bridge={bridge} />));
    await act(flush);
    const zone = mount.host.querySelector<HTMLElement>('.skills-drop')!;
    zone.getBoundingClientRect = () => ({ left: 100, top: 50, right: 300, bottom: 150 }) as DOMRect;
    const heading = zone.querySelector('h2')!;

    await act(async () => {
      drag(heading, 'dragenter', { x: 200, y: 100 });
      await flush();
    });
    expect(zone.classList.contains('skills-drop-dragging')).toBe(true);
    // Above the zone: dropped, nothing imported.
    await act(async () => {
      drag(document.body, 'drop', { x: 200, y: 20, files: [{ path: 'D:\\dl\\outside' }] });
      await flush();
      await flush();
    });
    expect(imports).toEqual([]);
    expect(zone.classList.contains('skills-drop-dragging')).toBe(false);
    // On the zone: the first file's path is imported.
    await act(async () => {
      drag(heading, 'drop', { x: 200, y: 100, files: [{ path: 'D:\\dl\\skills-main' }, { path: 'D:\\dl\\other' }] });
      await flush();
      await flush();
    });
    expect(imports).toEqual(['D:\\dl\\skills-main']);
    await act(flush);
    expect(mount.host.querySelector('.skills-result')?.textContent).toContain('已导入 1 个 Skills');
  });
});
