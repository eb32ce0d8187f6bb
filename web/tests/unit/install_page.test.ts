import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { nextEstimate } from '../../src/main/install/estimate';
import { mergeDetection } from '../../src/main/install/tool_actions';
import { desktopChoices, desktopInstallAction } from '../../src/main/install/claude_desktop';
import { megabytes, updateModeSentence } from '../../src/main/shell/UpdateDialog';
import { toolCatalogue } from '../../src/main/tools/catalogue';
import { groupReleases } from '../../src/main/tools/releases';

describe('progress estimate', () => {
  it('runs 10, 18, 25, … reaches 90 on the 30th tick and stays there', () => {
    const seen: number[] = [];
    let r = 1;
    for (let i = 0; i < 40; i++) seen.push((r = nextEstimate(r)));
    expect(seen.slice(0, 11)).toEqual([10, 18, 25, 32, 38, 43, 48, 52, 56, 60, 63]);
    expect(seen[28]).toBeLessThan(90);
    expect(seen[29]).toBe(90);
    expect(seen.slice(29).every((v) => v === 90)).toBe(true);
  });
});

describe('detection merge', () => {
  const tools = toolCatalogue.map((t) => ({ ...t, version: t.id === 'node' ? 'v20.0.0' : t.version }));
  it.each([
    ['an installed tool takes the version', { id: 'node', installed: true, version: 'v22.12.0' }, true, 'v22.12.0'],
    ['an empty version keeps the earlier text', { id: 'node', installed: true, version: '' }, true, 'v20.0.0'],
    ['a missing tool waits for its install', { id: 'node', installed: false, version: 'v1' }, false, '等待安装'],
  ])('%s', (_n, entry, installed, version) => {
    const node = mergeDetection(tools, [entry]).find((t) => t.id === 'node')!;
    expect({ installed: node.installed, version: node.version }).toEqual({ installed, version });
  });
  it('leaves tools absent from the answer, and a non-list answer, alone', () => {
    expect(mergeDetection(tools, [{ id: 'git', installed: true, version: '2' }]).find((t) => t.id === 'node')).toEqual(tools[0]);
    expect(mergeDetection(tools, { ok: false })).toBe(tools);
  });
});

describe('Claude Desktop versions', () => {
  it('offers the built-in build with the list, newest first, once', () => {
    const index = groupReleases([
      { id: 'claude-desktop', version: '2.31226.1.0', enabled: true },
      { id: 'claude-desktop', version: '1.46388.4.0', enabled: true, label: 'listed' },
      { id: 'claude-desktop', version: '4.23118.1.0', enabled: true },
    ]);
    expect(desktopChoices(index).map((r) => r.version)).toEqual(['4.23118.1.0', '2.31226.1.0', '1.46388.4.0']);
    expect(desktopChoices(groupReleases([])).map((r) => r.version)).toEqual(['1.46388.4.0']);
  });
  it.each([
    [false, '', '4.23118.1.0', '安装'],
    [true, '1.46388.4.0', null, '修复安装'],
    [true, '2.31226.1.0', '2.31226.1.0', '修复安装'],
    [true, '1.46388.4.0', '4.23118.1.0', '升级'],
    [true, '4.23118.1.0', '2.31226.1.0', '切换'],
  ])('installed %s at %s, wanted %s: %s', (installed, at, wanted, word) => {
    expect(desktopInstallAction(installed, at, wanted)).toBe(word);
  });
});

describe('self-update dialog texts', () => {
  const shared = JSON.parse(readFileSync(resolve(__dirname, '../../../tests/data/versions.json'), 'utf8')) as { updateMode: string };
  it('names the mode the back end writes for its own installer', () => {
    expect(updateModeSentence(shared.updateMode)).toBe('轻量更新：只下载几 MB 的安装程序，后台自动安装完成后会重新打开 Corvane。');
    expect(updateModeSentence(undefined)).toBe('开发模式预览：正式安装版会使用轻量更新。');
  });
  it.each([
    [5242880, '5.0'],
    [12582912, '12.0'],
    [1572864, '1.5'],
    [undefined, '0.0'],
  ])('%s bytes read %s MB', (bytes, text) => expect(megabytes(bytes)).toBe(text));
});
