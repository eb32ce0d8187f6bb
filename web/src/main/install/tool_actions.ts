import { useCallback, useRef, useState } from 'react';
import type { CorvaneDesktop } from '../../shared/bridge';
import { failureText } from '../../shared/failure';
import { toolCatalogue, type SoftwareRelease, type ToolEntry, type ToolId } from '../tools/catalogue';
import { pickUpdateRelease, type ReleaseIndex } from '../tools/releases';
import { ESTIMATE_TICK_MS, nextEstimate } from './estimate';

export type ToolState = ToolEntry & { updateRelease: SoftwareRelease | null };

interface ToolStatus {
  id?: unknown;
  installed?: unknown;
  version?: unknown;
}

interface ToolAnswer {
  ok?: unknown;
  message?: unknown;
  stderr?: unknown;
  detected?: ToolStatus;
}

export interface ToolActionDeps {
  bridge: CorvaneDesktop | undefined;
  releases: ReleaseIndex;
  refreshReleases: () => Promise<void>;
  installRoot: string;
  chooseInstallRoot: () => Promise<boolean>;
  setNotice: (text: string) => void;
}

export interface ToolActions {
  tools: ToolState[];
  busy: Partial<Record<ToolId, boolean>>;
  progress: Partial<Record<ToolId, number>>;
  detectedOnce: boolean;
  detectTools: () => Promise<void>;
  run: (id: ToolId, remove: boolean) => Promise<void>;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The detection's answer merged into the list: installed tools take the detected version. */
export function mergeDetection(tools: ToolEntry[], answer: unknown): ToolEntry[] {
  if (!Array.isArray(answer)) return tools;
  return tools.map((tool) => {
    const found = (answer as ToolStatus[]).find((s) => s && s.id === tool.id);
    if (!found) return tool;
    const installed = found.installed === true;
    return { ...tool, installed, version: installed ? text(found.version) || tool.version : '等待安装' };
  });
}

/** The base tools: detection, and install, update or removal with a progress estimate. */
export function useToolActions(deps: ToolActionDeps): ToolActions {
  const [tools, setTools] = useState<ToolEntry[]>(() => toolCatalogue.map((t) => ({ ...t })));
  const [busy, setBusy] = useState<Partial<Record<ToolId, boolean>>>({});
  const [progress, setProgress] = useState<Partial<Record<ToolId, number>>>({});
  const [detectedOnce, setDetectedOnce] = useState(false);
  const detection = useRef(0);
  const running = useRef(new Set<ToolId>());
  const toolsRef = useRef(tools);
  toolsRef.current = tools;
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const detectTools = useCallback(async () => {
    const mine = ++detection.current;
    const bridge = depsRef.current.bridge;
    try {
      if (!bridge) return;
      const answer = await bridge.detect();
      if (mine === detection.current) setTools((prev) => mergeDetection(prev, answer));
    } catch {
      // The earlier state stays.
    } finally {
      if (mine === detection.current) setDetectedOnce(true);
    }
  }, []);

  const withOffers = tools.map((t) => ({
    ...t,
    updateRelease: pickUpdateRelease(deps.releases, t.id, t.installed, t.version),
  }));
  const offersRef = useRef(withOffers);
  offersRef.current = withOffers;

  const run = useCallback(async (id: ToolId, remove: boolean) => {
    const d = depsRef.current;
    const tool = offersRef.current.find((t) => t.id === id);
    if (!tool || running.current.has(id)) return;
    running.current.add(id);
    let timer: ReturnType<typeof setInterval> | undefined;
    try {
      if (!remove && !d.installRoot && !(id === 'claude' && tool.installed)) {
        if (!(await d.chooseInstallRoot())) return;
      }
      const action = remove ? '卸载' : tool.updateRelease ? '更新' : '安装';
      setBusy((b) => ({ ...b, [id]: true }));
      setProgress((p) => ({ ...p, [id]: 1 }));
      d.setNotice('');
      let r = 1;
      timer = setInterval(() => {
        r = nextEstimate(r);
        setProgress((p) => ({ ...p, [id]: r }));
      }, ESTIMATE_TICK_MS);
      try {
        if (!d.bridge) {
          d.setNotice('请在 Windows 桌面版中安装或更新软件。');
          return;
        }
        const answer = (await (remove
          ? d.bridge.uninstall(id)
          : d.bridge.install(id, tool.updateRelease ? tool.updateRelease.version : null))) as ToolAnswer | null;
        const detected = answer?.detected;
        if (detected && typeof detected === 'object') {
          setTools((prev) =>
            prev.map((t) =>
              t.id === id ? { ...t, installed: detected.installed === true, version: text(detected.version) || '版本未知' } : t,
            ),
          );
        }
        await detectTools();
        if (!answer || answer.ok !== true) {
          throw new Error(text(answer?.message) || text(answer?.stderr) || '操作失败');
        }
        await d.refreshReleases();
        setProgress((p) => ({ ...p, [id]: 100 }));
      } catch (err) {
        d.setNotice(`${tool.name} ${action}失败：${failureText(err)}`);
      }
    } finally {
      if (timer !== undefined) clearInterval(timer);
      running.current.delete(id);
      setBusy((b) => ({ ...b, [id]: false }));
      setProgress((p) => ({ ...p, [id]: 0 }));
    }
  }, [detectTools]);

  return { tools: withOffers, busy, progress, detectedOnce, detectTools, run };
}
