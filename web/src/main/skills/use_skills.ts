// The skills screen's state: the built-in set's status, one import at a time, the drop zone's
// drag state and the shell's own file drops.
import { useCallback, useEffect, useRef, useState } from 'react';
import { DESKTOP_RUNTIME, getPathForFile } from '../../shared/bridge';
import type { CorvaneEvent, Transport } from '../../shared/transport';
import {
  chosenFolder,
  dragPaths,
  dragPosition,
  dragType,
  importFailure,
  listenFailure,
  NO_DESKTOP_TEXT,
  readImportAnswer,
  readStatus,
  withinZone,
  type SkillsResult,
  type SkillsStatus,
} from './skills_rules';

/** The part of the bridge this screen uses. */
export interface SkillsBridge {
  runtime?: unknown;
  skillsStatus?: () => Promise<unknown>;
  importSkills?: (sourcePath?: string | null) => Promise<unknown>;
  selectSkillsFolder?: () => Promise<string | null>;
  getPathForFile?: (file: unknown) => string;
}

export type Listen = Transport['listen'];

/** The shell's native file drops (enter, over, drop, leave) with full paths. */
export const DRAG_DROP_EVENT = 'corvane://drag-drop';

export interface SkillsState {
  inShell: boolean;
  checking: boolean;
  status: SkillsStatus;
  busy: boolean;
  dragging: boolean;
  result: SkillsResult | null;
  zoneRef: React.RefObject<HTMLDivElement | null>;
  installBuiltin: () => void;
  chooseNative: () => void;
  importChosenFile: (file: File | undefined) => void;
  importDroppedFile: (file: File | undefined) => void;
  setDragging: (on: boolean) => void;
}

export function useSkills(bridge: SkillsBridge | undefined, listen: Listen | null): SkillsState {
  const inShell = bridge?.runtime === DESKTOP_RUNTIME;
  const [checking, setChecking] = useState(() => typeof bridge?.skillsStatus === 'function');
  const [status, setStatus] = useState<SkillsStatus>({ installed: false, count: 0 });
  const [busy, setBusy] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [result, setResult] = useState<SkillsResult | null>(null);
  const zoneRef = useRef<HTMLDivElement | null>(null);
  // Refs answer "busy?" and "installed?" at once, before React re-renders.
  const live = useRef(true);
  const busyRef = useRef(false);
  const installedRef = useRef(false);

  const refreshStatus = useCallback(async () => {
    if (!bridge || typeof bridge.skillsStatus !== 'function') {
      setChecking(false);
      return;
    }
    try {
      const s = readStatus(await bridge.skillsStatus());
      if (!live.current) return;
      installedRef.current = s.installed;
      setStatus(s);
    } catch {
      // The block keeps what it showed.
    } finally {
      if (live.current) setChecking(false);
    }
  }, [bridge]);

  useEffect(() => {
    live.current = true;
    void refreshStatus();
    return () => {
      live.current = false;
    };
  }, [refreshStatus]);

  // `path` null: the built-in set (only the install button passes `builtin`).
  const runImport = useCallback(
    async (path: string | null, builtin: boolean) => {
      if (!bridge || typeof bridge.importSkills !== 'function') {
        setResult({ ok: false, message: NO_DESKTOP_TEXT });
        return;
      }
      if (busyRef.current || (builtin && installedRef.current)) return;
      // An empty path would ask for the built-in set: only the install button may.
      if (!builtin && !path) return;
      busyRef.current = true;
      setBusy(true);
      setResult(null);
      try {
        const r = readImportAnswer(await bridge.importSkills(path));
        if (live.current) setResult(r);
        if (r.ok) void refreshStatus();
      } catch (err) {
        if (live.current) setResult(importFailure(err));
      } finally {
        busyRef.current = false;
        if (live.current) setBusy(false);
      }
    },
    [bridge, refreshStatus],
  );

  const chooseNative = useCallback(() => {
    if (!bridge || typeof bridge.selectSkillsFolder !== 'function' || busyRef.current) return;
    bridge.selectSkillsFolder().then(
      (chosen) => {
        if (typeof chosen === 'string' && chosen) void runImport(chosen, false);
      },
      (err) => {
        if (live.current) setResult(importFailure(err));
      },
    );
  }, [bridge, runImport]);

  const pathOf = useCallback(
    (file: unknown) => (typeof bridge?.getPathForFile === 'function' ? bridge.getPathForFile(file) : getPathForFile(file)),
    [bridge],
  );

  const importChosenFile = useCallback(
    (file: File | undefined) => {
      if (!file) return;
      const relative = (file as File & { webkitRelativePath?: string }).webkitRelativePath || file.name;
      const full = pathOf(file);
      void runImport(full ? chosenFolder(full, relative) : '', false);
    },
    [pathOf, runImport],
  );

  const importDroppedFile = useCallback(
    (file: File | undefined) => {
      if (file) void runImport(pathOf(file), false);
    },
    [pathOf, runImport],
  );

  // The shell's own drops: the pointer decides whether they landed on the zone.
  const runImportRef = useRef(runImport);
  runImportRef.current = runImport;
  useEffect(() => {
    if (!inShell || !listen) return;
    let ended = false;
    let stop: (() => void) | null = null;
    const onZone = (payload: unknown) =>
      withinZone(dragPosition(payload), zoneRef.current?.getBoundingClientRect() ?? null, window.devicePixelRatio);
    const onEvent = (event: CorvaneEvent) => {
      if (ended) return;
      const payload = event.payload;
      const type = dragType(payload);
      if (type === 'enter' || type === 'over') {
        setDragging(onZone(payload));
      } else if (type === 'leave') {
        setDragging(false);
      } else if (type === 'drop') {
        setDragging(false);
        const paths = dragPaths(payload);
        if (paths.length > 0 && onZone(payload)) void runImportRef.current(paths[0], false);
      }
    };
    Promise.resolve()
      .then(() => listen(DRAG_DROP_EVENT, onEvent))
      .then(
        (unlisten) => {
          if (ended) unlisten();
          else stop = unlisten;
        },
        (err) => {
          if (!ended) setResult(listenFailure(err));
        },
      );
    return () => {
      ended = true;
      if (stop) stop();
      stop = null;
    };
  }, [inShell, listen]);

  return {
    inShell,
    checking,
    status,
    busy,
    dragging,
    result,
    zoneRef,
    installBuiltin: () => void runImport(null, true),
    chooseNative,
    importChosenFile,
    importDroppedFile,
    setDragging,
  };
}
