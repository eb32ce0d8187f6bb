// Files dragged over the window where the web engine hands the drag to the page (WebView2).
// WebKitGTK's window takes file drags before the page and tells the page of them itself; in
// WebView2 only the page sees them, and only the back end can read a dropped file's path. So
// the page reports each stage of a file drag to the back end as the message
// {drag: 'enter' | 'over' | 'drop' | 'leave', position: {x, y}}, a drop with the dropped File
// objects beside it (postMessageWithAdditionalObjects), and the back end answers with the event
// the GTK build sends (corvane://drag-drop, {type, paths, position}). Positions are physical
// pixels of the page, CSS pixels times the device pixel ratio, as that event carries them.
// Every file drag over the window is taken (the drop is the page's, never the engine's, which
// would open the file); the page's own drop handlers still see it.

export type DragStage = 'enter' | 'over' | 'drop' | 'leave';

export interface DragReport {
  drag: DragStage;
  position?: { x: number; y: number };
}

/** WebView2's chrome.webview, as far as drags need it. */
export interface FileMessagePort {
  postMessage(message: unknown): unknown;
  postMessageWithAdditionalObjects(message: unknown, objects: ArrayLike<unknown>): unknown;
}

interface DragWindow {
  addEventListener(type: string, listener: (event: Event) => void, capture: boolean): void;
  removeEventListener(type: string, listener: (event: Event) => void, capture: boolean): void;
  devicePixelRatio?: number;
}

interface DragLike {
  clientX?: number;
  clientY?: number;
  dataTransfer?: {
    types?: ArrayLike<string>;
    files?: ArrayLike<unknown>;
    dropEffect?: string;
  } | null;
  preventDefault(): void;
}

/** Whether `port` can send a drop's files beside a message. */
export function sendsFiles(port: unknown): port is FileMessagePort {
  const p = port as Partial<FileMessagePort> | null | undefined;
  return !!p && typeof p.postMessage === 'function' && typeof p.postMessageWithAdditionalObjects === 'function';
}

const carriesFiles = (e: DragLike) => Array.from(e.dataTransfer?.types ?? []).includes('Files');

/**
 * Reports the file drags over `win` through `port` until the returned function is called.
 * Drags of anything but files (text, the page's own elements) are left alone.
 */
export function reportFileDrags(win: DragWindow, port: FileMessagePort): () => void {
  // Enter and leave fire for every element the pointer crosses: the drag has left the window
  // when every element it entered was left again.
  let depth = 0;
  let lastOver = '';
  const position = (e: DragLike) => {
    const r = win.devicePixelRatio && Number.isFinite(win.devicePixelRatio) && win.devicePixelRatio > 0 ? win.devicePixelRatio : 1;
    return { x: (e.clientX ?? 0) * r, y: (e.clientY ?? 0) * r };
  };
  const report = (message: DragReport) => {
    try {
      port.postMessage(message);
    } catch (err) {
      console.error(err);
    }
  };

  const onEnter = (event: Event) => {
    const e = event as unknown as DragLike;
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth++;
    if (depth > 1) return;
    const at = position(e);
    lastOver = `${at.x},${at.y}`;
    report({ drag: 'enter', position: at });
  };
  const onOver = (event: Event) => {
    const e = event as unknown as DragLike;
    if (!carriesFiles(e)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    // The engine repeats the event while the pointer rests: only a move is news.
    const at = position(e);
    const key = `${at.x},${at.y}`;
    if (key === lastOver) return;
    lastOver = key;
    report({ drag: 'over', position: at });
  };
  const onLeave = (event: Event) => {
    const e = event as unknown as DragLike;
    if (!carriesFiles(e) || depth === 0) return;
    depth--;
    if (depth > 0) return;
    lastOver = '';
    report({ drag: 'leave' });
  };
  const onDrop = (event: Event) => {
    const e = event as unknown as DragLike;
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth = 0;
    lastOver = '';
    const message: DragReport = { drag: 'drop', position: position(e) };
    // The files can be read only while the drop is being handled: they go out at once.
    try {
      port.postMessageWithAdditionalObjects(message, e.dataTransfer?.files ?? []);
    } catch (err) {
      // Objects the engine cannot send: the drop is still reported, without its files.
      console.error(err);
      report(message);
    }
  };

  const listeners: [string, (event: Event) => void][] = [
    ['dragenter', onEnter],
    ['dragover', onOver],
    ['dragleave', onLeave],
    ['drop', onDrop],
  ];
  for (const [type, listener] of listeners) win.addEventListener(type, listener, true);
  return () => {
    for (const [type, listener] of listeners) win.removeEventListener(type, listener, true);
  };
}
