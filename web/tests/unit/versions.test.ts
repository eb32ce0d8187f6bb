import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { compareToolVersions, normalizePath, parseToolVersion } from '../../src/main/tools/versions';
import { groupReleases, loadReleaseIndex, pickUpdateRelease } from '../../src/main/tools/releases';
import { desktopReleaseLabel } from '../../src/main/tools/catalogue';

interface Case {
  a: string;
  b: string;
  expected?: number | null;
  frontend?: number | null;
  note?: string;
}

// One table shared with the back end's compare_versions tests.
const shared = JSON.parse(readFileSync(resolve(__dirname, '../../../tests/data/versions.json'), 'utf8')) as { cases: Case[] };

describe('version rule on the shared table', () => {
  it('has cases', () => expect(shared.cases.length).toBeGreaterThan(10));
  it.each(shared.cases.map((c) => [`${c.a} vs ${c.b}`, c] as const))('%s', (_n, c) => {
    const want = 'frontend' in c ? c.frontend : c.expected;
    expect(compareToolVersions(c.a, c.b)).toBe(want);
    // The rule is antisymmetric.
    const back = compareToolVersions(c.b, c.a);
    expect(back === null ? null : back === 0 ? 0 : -back).toBe(want);
  });
});

describe('parseToolVersion', () => {
  it.each([
    ['v2.45.1.windows.1', [2n, 45n, 1n, 1n], null],
    ['1.0.0-rc..1+build', [1n, 0n, 0n], ['rc', '', '1']],
    ['00012.003', [12n, 3n], null],
    [null, null, null],
    ['1', null, null],
  ])('%s', (value, numbers, pre) => {
    const parsed = parseToolVersion(value);
    if (numbers === null) expect(parsed).toBeNull();
    else expect(parsed).toEqual({ numbers, prerelease: pre });
  });
});

const rel = (id: string, version: string, extra: Record<string, unknown> = {}) => ({ id, version, enabled: true, ...extra });

describe('pickUpdateRelease', () => {
  const index = {
    ...groupReleases([rel('node', '22.12.0'), rel('vscode', '1.96.0'), rel('git', '2.47.0', { enabled: false })]),
    claude: rel('claude', '2.1.0', { source: 'npm' }),
  };
  it.each([
    ['a newer release', 'node', true, 'v22.11.0', '22.12.0'],
    ['the same version', 'node', true, '22.12.0', null],
    ['not installed', 'node', false, '22.11.0', null],
    ['a version without digits', 'vscode', true, '已安装', null],
    ['a disabled release is not in the index', 'git', true, '2.40.0', null],
    ['codex never', 'codex', true, '0.0.1', null],
    ['claude from npm', 'claude', true, '2.0.9', '2.1.0'],
  ])('%s', (_n, id, installed, version, want) => {
    expect(pickUpdateRelease(index, id, installed, version)?.version ?? null).toBe(want);
  });
  it('claude whose entry is not from npm', () => {
    expect(pickUpdateRelease({ byId: {}, claude: rel('claude', '9.0.0', { source: 'oss' }) }, 'claude', true, '1.0.0')).toBeNull();
  });
});

describe('groupReleases', () => {
  it('drops disabled entries and those of claude and codex, and sets each id to its highest', () => {
    const index = groupReleases([
      rel('x', '1.9.0'),
      rel('x', '1.10.0'),
      rel('x', '2.0.0', { enabled: false }),
      { id: 'x', version: '3.0.0' },
      rel('claude', '1.0.0'),
      rel('codex', '1.0.0'),
    ]);
    expect(index.byId.x.map((r) => r.version)).toEqual(['1.10.0', '1.9.0']);
    expect(index.x).toBe(index.byId.x[0]);
    expect(Object.keys(index.byId)).toEqual(['x']);
  });
  it('keeps entries whose versions do not parse in list order', () => {
    const index = groupReleases([rel('y', 'beta-b'), rel('y', 'beta-a')]);
    expect(index.byId.y.map((r) => r.version)).toEqual(['beta-b', 'beta-a']);
  });
});

describe('loadReleaseIndex', () => {
  it('notes both failures in one line', async () => {
    const out = await loadReleaseIndex({
      apiBase: '',
      bridge: { getSoftwareReleases: async () => ({ ok: false }), getClaudeNpmUpdate: async () => ({ ok: false }) },
    });
    expect(out.error).toBe('软件清单：读取失败；Claude Code：npm 版本查询失败');
    expect(out.releases).toEqual({ byId: {} });
  });
  it('keeps the list when only npm fails, and names a missing bridge method', async () => {
    const out = await loadReleaseIndex({
      apiBase: '',
      bridge: { getSoftwareReleases: async () => ({ ok: true, releases: [rel('node', '1.0.0')] }) },
    });
    expect(out.error).toBe('Claude Code：请升级 Corvane 后检查 npm 更新');
    expect(out.releases.byId.node).toHaveLength(1);
  });
  it('in a plain browser asks the service with the page version, and reports a bad status', async () => {
    const urls: string[] = [];
    const fakeFetch = (async (url: string) => {
      urls.push(url);
      return new Response('{}', { status: 503 });
    }) as unknown as typeof fetch;
    const out = await loadReleaseIndex({ apiBase: 'http://127.0.0.1:8787/', bridge: null, fetch: fakeFetch });
    expect(urls).toEqual(['http://127.0.0.1:8787/software-releases?variants=1&corvaneVersion=1.0.18']);
    expect(out.error).toBe('软件清单：暂时无法获取软件版本，请稍后重试');
  });
});

describe('desktop release labels and paths', () => {
  it.each([
    [{ version: '1.46388.4.0' }, '9月'],
    [{ version: '2.31226.1.0', label: 'x' }, '10月'],
    [{ version: '4.23118.1.0', label: '其他' }, '11月'],
    [{ version: '5.0.0.0', label: '12月' }, '12月'],
    [{ version: '5.0.0.0' }, '其他版本'],
  ])('%o', (release, want) => {
    expect(desktopReleaseLabel(release)).toBe(want);
  });
  it('D:\\Tools\\MCP\\ and d:/tools/mcp are the same folder', () => {
    expect(normalizePath('D:\\Tools\\MCP\\')).toBe(normalizePath('d:/tools/mcp'));
    expect(normalizePath(undefined)).toBe('');
  });
});
