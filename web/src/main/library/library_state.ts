import { useCallback, useRef, useState } from 'react';
import type { OperationResult, ToolStatus } from '../../shared/answers';
import type { CorvaneDesktop } from '../../shared/bridge';
import { failureText } from '../../shared/failure';
import { companionTools, type CompanionTool, type SoftwareRelease } from '../tools/catalogue';
import { pickUpdateRelease, type ReleaseIndex } from '../tools/releases';
import type { ReleaseWatchState } from '../tools/watch';

export type CompanionId = CompanionTool['id'];

export interface CompanionCard {
  installed: boolean;
  version: string;
}

export interface LibraryDeps {
  bridge: CorvaneDesktop | undefined;
  updates: ReleaseWatchState;
  installRoot: string;
  chooseInstallRoot: () => Promise<boolean>;
}

export interface LibraryState {
  cards: Record<CompanionId, CompanionCard>;
  /** Kept for the page's life: an operation started on an earlier visit still holds its card. */
  busy: Partial<Record<CompanionId, boolean>>;
  notice: string;
  /** The screen calls this when it is shown; the function it returns, when it goes. */
  show: () => () => void;
  detectAll: () => Promise<void>;
  installOrUpdate: (id: CompanionId) => Promise<void>;
  uninstall: (id: CompanionId) => Promise<void>;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

const freshCards = (): Record<CompanionId, CompanionCard> =>
  Object.fromEntries(companionTools.map((t) => [t.id, { installed: false, version: t.version }])) as Record<
    CompanionId,
    CompanionCard
  >;

/** The card after a detection answer (an empty answer reads as not installed). */
export function cardFromDetection(tool: CompanionTool, answer: unknown, unknownVersion = '版本未知'): CompanionCard {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Partial<ToolStatus>;
  const installed = a.installed === true;
  return { installed, version: installed ? text(a.version) || unknownVersion : tool.version };
}

/** The offered update of a tool: only for an installed tool with a higher enabled release. */
export const updateOffer = (releases: ReleaseIndex, id: CompanionId, card: CompanionCard): SoftwareRelease | null =>
  pickUpdateRelease(releases, id, card.installed, card.version);

/** "v…" for an installed tool, else "可安装 v…" with the highest listed release or the built-in one. */
export function versionText(tool: CompanionTool, card: CompanionCard, releases: ReleaseIndex): string {
  if (card.installed) return `v${card.version.replace(/^[vV]/, '')}`;
  const listed = releases[tool.id] as SoftwareRelease | undefined;
  const version = listed && typeof listed.version === 'string' && listed.version ? listed.version : tool.version;
  return `可安装 v${version}`;
}

type Method = (...args: unknown[]) => Promise<unknown>;

/** The bridge method of that name, looked up when it is needed. */
function method(bridge: CorvaneDesktop | undefined, name: string): Method | null {
  const m = bridge ? (bridge as unknown as Record<string, unknown>)[name] : undefined;
  return typeof m === 'function' ? (m.bind(bridge) as Method) : null;
}

/**
 * The tool library's state, kept by the shell. Cards and the notice start afresh each time the
 * screen is shown; the busy flags and the operations behind them outlive a visit elsewhere, and
 * an answer that arrives while the screen is away only ends its flag.
 */
export function useLibrary(deps: LibraryDeps): LibraryState {
  const [cards, setCards] = useState(freshCards);
  const [busy, setBusy] = useState<Partial<Record<CompanionId, boolean>>>({});
  const [notice, setNotice] = useState('');
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const cardsRef = useRef(cards);
  cardsRef.current = cards;
  const running = useRef(new Set<CompanionId>());
  // Each showing of the screen has its own number; 0 while it is away.
  const visit = useRef(0);
  const visits = useRef(0);
  const shown = () => visit.current !== 0;

  const detectOne = useCallback(async (tool: CompanionTool): Promise<CompanionCard> => {
    const detect = method(depsRef.current.bridge, tool.detect);
    return cardFromDetection(tool, detect ? await detect() : undefined);
  }, []);

  const detectAll = useCallback(async () => {
    const mine = visit.current;
    await Promise.all(
      companionTools.map((tool) =>
        detectOne(tool).then(
          (card) => {
            if (mine !== 0 && visit.current === mine) setCards((c) => ({ ...c, [tool.id]: card }));
          },
          () => undefined,
        ),
      ),
    );
  }, [detectOne]);

  const show = useCallback(() => {
    const mine = ++visits.current;
    visit.current = mine;
    setCards(freshCards());
    setNotice('');
    void detectAll();
    return () => {
      if (visit.current === mine) visit.current = 0;
    };
  }, [detectAll]);

  // Runs one operation on a card; `work` answers the card and the notice, or throws.
  const operate = useCallback(
    async (tool: CompanionTool, work: () => Promise<{ card: CompanionCard; notice: string; after?: () => void }>, failure: string) => {
      setBusy((b) => ({ ...b, [tool.id]: true }));
      try {
        const done = await work();
        if (!shown()) return;
        setCards((c) => ({ ...c, [tool.id]: done.card }));
        setNotice(done.notice);
        done.after?.();
      } catch (err) {
        if (shown()) setNotice(`${tool.name} ${failure}：${failureText(err)}`);
      } finally {
        running.current.delete(tool.id);
        setBusy((b) => ({ ...b, [tool.id]: false }));
      }
    },
    [],
  );

  const installOrUpdate = useCallback(
    async (id: CompanionId) => {
      const tool = companionTools.find((t) => t.id === id);
      if (!tool || running.current.has(id)) return;
      const d = depsRef.current;
      const offer = updateOffer(d.updates.releases, id, cardsRef.current[id]);
      if (cardsRef.current[id].installed && !offer) return;
      running.current.add(id);
      let started = false;
      try {
        if (!d.installRoot && !(await d.chooseInstallRoot())) return;
        const install = method(depsRef.current.bridge, tool.install);
        if (!install) {
          if (shown()) setNotice('请使用 Windows 桌面测试版安装。');
          return;
        }
        started = true;
        setNotice(`正在下载并安装 ${tool.name}…`);
        await operate(
          tool,
          async () => {
            const answer = (await install(offer ? offer.version : undefined)) as OperationResult | null;
            if (!answer || answer.ok !== true) throw text(answer?.message) || '安装失败';
            const found = answer.detected;
            if (!found || typeof found !== 'object' || found.installed !== true || !text(found.path)) {
              throw '安装程序已结束，但没有找到软件文件';
            }
            return {
              card: { installed: true, version: text(found.version) || tool.version },
              notice: `${tool.name} 安装成功。`,
              after: () => void depsRef.current.updates.refresh(),
            };
          },
          '安装失败',
        );
      } finally {
        if (!started) running.current.delete(id);
      }
    },
    [operate],
  );

  const uninstall = useCallback(
    async (id: CompanionId) => {
      const tool = companionTools.find((t) => t.id === id);
      if (!tool || running.current.has(id) || !cardsRef.current[id].installed) return;
      if (!window.confirm(`确定卸载 ${tool.name} 吗？用户配置会保留。`)) return;
      const remove = method(depsRef.current.bridge, tool.uninstall);
      if (!remove) {
        setNotice('当前桌面版不支持卸载，请更新 Corvane。');
        return;
      }
      running.current.add(id);
      setNotice(`正在卸载 ${tool.name}…`);
      await operate(
        tool,
        async () => {
          const answer = (await remove()) as OperationResult | null;
          if (!answer || answer.ok !== true) throw text(answer?.message) || '卸载失败';
          const detect = method(depsRef.current.bridge, tool.detect);
          const found = (detect ? await detect() : undefined) as Partial<ToolStatus> | undefined;
          const card = cardFromDetection(tool, found, tool.version);
          const path = text(found?.path);
          return {
            card,
            notice: card.installed ? `${tool.name} 仍能被检测到：${path || '请重试'}` : `${tool.name} 已卸载。`,
          };
        },
        '卸载失败',
      );
    },
    [operate],
  );

  return { cards, busy, notice, show, detectAll, installOrUpdate, uninstall };
}
