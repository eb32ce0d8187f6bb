import { compareToolVersions } from './versions';
import type { SoftwareRelease } from './catalogue';
import { APP_VERSION } from '../../shared/app_version';
import { failureText } from '../../shared/failure';

export interface ReleaseIndex {
  byId: Record<string, SoftwareRelease[]>;
  claude?: SoftwareRelease;
  [id: string]: unknown;
}

export const emptyReleaseIndex = (): ReleaseIndex => ({ byId: {} });

export function groupReleases(list: unknown): ReleaseIndex {
  const index: ReleaseIndex = { byId: {} };
  const entries = Array.isArray(list) ? list : [];
  for (const entry of entries) {
    if (!entry || typeof entry !== 'object') continue;
    const r = entry as SoftwareRelease;
    if (r.enabled !== true) continue;
    if (r.id === 'claude' || r.id === 'codex') continue;
    (index.byId[r.id] ??= []).push(r);
  }
  for (const [id, items] of Object.entries(index.byId)) {
    // Array.prototype.sort is stable: pairs that do not compare keep their list order.
    items.sort((a, b) => -(compareToolVersions(a.version, b.version) ?? 0));
    index[id] = items[0];
  }
  return index;
}

export function pickUpdateRelease(
  index: ReleaseIndex | null | undefined,
  id: string,
  installed: boolean,
  installedVersion: unknown,
): SoftwareRelease | null {
  if (id === 'codex') return null;
  const entry = (id === 'claude' ? index?.claude : index?.[id]) as SoftwareRelease | undefined;
  if (!entry || typeof entry !== 'object') return null;
  if (id === 'claude' && entry.source !== 'npm') return null;
  if (!installed || entry.enabled !== true) return null;
  return compareToolVersions(entry.version, installedVersion) === 1 ? entry : null;
}

export interface ReleaseSources {
  /** Inside the program: the bridge; null in a plain browser. */
  bridge: {
    getSoftwareReleases?: () => Promise<unknown>;
    getClaudeNpmUpdate?: () => Promise<unknown>;
  } | null;
  apiBase: string;
  fetch?: typeof fetch;
  timeoutMs?: number;
}

export const RELEASE_FETCH_TIMEOUT_MS = 12_000;

async function fetchReleaseList(src: ReleaseSources): Promise<unknown> {
  if (src.bridge) {
    if (typeof src.bridge.getSoftwareReleases !== 'function') throw '请先更新 Corvane，以使用软件更新功能';
    return src.bridge.getSoftwareReleases();
  }
  const base = src.apiBase.replace(/\/$/, '');
  const url = `${base}/software-releases?variants=1&corvaneVersion=${encodeURIComponent(APP_VERSION)}`;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), src.timeoutMs ?? RELEASE_FETCH_TIMEOUT_MS);
  try {
    const res = await (src.fetch ?? fetch)(url, { cache: 'no-store', signal: controller.signal });
    if (!res.ok) throw '暂时无法获取软件版本，请稍后重试';
    return await res.json();
  } finally {
    clearTimeout(timer);
  }
}

export interface RefreshOutcome {
  releases: ReleaseIndex;
  error: string;
}

/** One refresh of the release index: both requests, each failure noted on its own. */
export async function loadReleaseIndex(src: ReleaseSources): Promise<RefreshOutcome> {
  const npm = src.bridge
    ? typeof src.bridge.getClaudeNpmUpdate === 'function'
      ? src.bridge.getClaudeNpmUpdate()
      : Promise.reject('请升级 Corvane 后检查 npm 更新')
    : Promise.resolve(undefined);
  const [list, npmResult] = await Promise.allSettled([fetchReleaseList(src), npm]);
  const problems: string[] = [];
  let releases = emptyReleaseIndex();
  const answer = list.status === 'fulfilled' ? (list.value as { ok?: unknown; releases?: unknown } | null) : null;
  if (answer && answer.ok === true && Array.isArray(answer.releases)) {
    releases = groupReleases(answer.releases);
  } else {
    const reason = list.status === 'rejected' ? list.reason : undefined;
    problems.push(`软件清单：${failureText(reason, '读取失败')}`);
  }
  if (src.bridge) {
    const info = npmResult.status === 'fulfilled' ? (npmResult.value as { ok?: unknown; release?: SoftwareRelease } | null) : null;
    if (info && info.ok === true && info.release && info.release.source === 'npm') {
      releases.claude = info.release;
    } else {
      const reason = npmResult.status === 'rejected' ? npmResult.reason : undefined;
      problems.push(`Claude Code：${failureText(reason, 'npm 版本查询失败')}`);
    }
  }
  return { releases, error: problems.join('；') };
}
