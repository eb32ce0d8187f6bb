import { describe, expect, it } from 'vitest';
import {
  actionFailureText,
  backupAfter,
  categoryCounts,
  chosenItems,
  collapseStops,
  readActionResult,
  readScan,
  scanBackup,
  statusWord,
} from '../../src/main/repair/proxy_repair';
import { cardFromDetection, versionText } from '../../src/main/library/library_state';
import { companionTools } from '../../src/main/tools/catalogue';
import { groupReleases } from '../../src/main/tools/releases';
import type { ProxyItem } from '../../src/shared/answers';

const item = (id: string, canClean: boolean, category = 'c'): ProxyItem => ({
  id,
  category,
  name: id,
  detail: '',
  handling: '',
  canClean,
  defaultSelected: canClean,
});

describe('proxy repair answers', () => {
  it.each([
    ['失败。 。。原因。', '失败。原因。'],
    ['一。。二。\t。三', '一。二。三'],
    ['单句。后文。', '单句。后文。'],
    ['结尾。 ', '结尾。 '],
    ['没有句号', '没有句号'],
  ])('collapses runs of full stops: %j', (given, shown) => {
    expect(collapseStops(given)).toBe(shown);
  });

  it('reads action failures with their fallback', () => {
    expect(actionFailureText('a。。b')).toBe('a。b');
    expect(actionFailureText(new Error('已有代理检测或处理进行中'))).toBe('已有代理检测或处理进行中');
    expect(actionFailureText('')).toBe('操作失败，请重新检测');
    expect(actionFailureText({})).toBe('操作失败，请重新检测');
  });

  it.each([
    [{ scanId: 's', items: [] }, true],
    [{ scanId: '', items: [] }, false],
    [{ scanId: 7, items: [] }, false],
    [{ items: [] }, false],
    [{ scanId: 's', items: {} }, false],
    [[], false],
    [null, false],
  ])('a usable scan: %j', (answer, usable) => {
    expect(readScan(answer) !== null).toBe(usable);
  });

  it('takes a scan backup only with an id', () => {
    expect(scanBackup({ scanId: 's', items: [], backup: { id: 'b', createdAt: 't' } })).toEqual({ id: 'b', createdAt: 't' });
    expect(scanBackup({ scanId: 's', items: [], backup: null })).toBeNull();
    expect(scanBackup({ scanId: 's', items: [] })).toBeNull();
  });

  it('keeps the known backup, or its time, when the answer lacks them', () => {
    const known = { id: 'old', createdAt: 'then' };
    const r = (extra: object) => ({ results: [], ...extra });
    expect(backupAfter(r({ backupId: null }), known)).toBe(known);
    expect(backupAfter(r({}), null)).toBeNull();
    expect(backupAfter(r({ backupId: 'new' }), known)).toEqual({ id: 'new', createdAt: 'then' });
    expect(backupAfter(r({ backupId: 'new', backupCreatedAt: 'now' }), known)).toEqual({ id: 'new', createdAt: 'now' });
    expect(backupAfter(r({ backupId: 'new' }), null)).toEqual({ id: 'new', createdAt: '' });
    expect(readActionResult({ ok: true })).toBeNull();
    expect(readActionResult(null)).toBeNull();
  });

  it('chooses ticked cleanable items in scan order and counts categories by first appearance', () => {
    const items = [item('a', true, 'x'), item('b', false, 'y'), item('c', true, 'x'), item('d', true, 'z')];
    expect(chosenItems(items, ['d', 'b', 'a']).map((i) => i.id)).toEqual(['a', 'd']);
    expect(categoryCounts(items)).toEqual([
      { category: 'x', count: 2 },
      { category: 'y', count: 1 },
      { category: 'z', count: 1 },
    ]);
  });

  it.each([
    ['success', '已完成'],
    ['failed', '未完成'],
    ['skipped', '已跳过'],
    ['manual', '需手动'],
    ['toString', '待确认'],
    [undefined, '待确认'],
  ])('status word of %j', (status, word) => {
    expect(statusWord(status)).toBe(word);
  });
});

describe('tool library cards', () => {
  const [ccSwitch] = companionTools;
  const none = groupReleases([]);

  it.each([
    [{ installed: true, version: '' }, 'v版本未知'],
    [{ installed: true, version: 'V3.20.2' }, 'v3.20.2'],
    [{ installed: true, version: 'vv1' }, 'vv1'],
    [{ installed: false, version: '9.9.9' }, '可安装 v3.20.2'],
    [null, '可安装 v3.20.2'],
    ['garbage', '可安装 v3.20.2'],
  ])('detection %j reads %j', (answer, shown) => {
    expect(versionText(ccSwitch, cardFromDetection(ccSwitch, answer), none)).toBe(shown);
  });

  it('offers the highest enabled listed release to a tool that is not installed', () => {
    const releases = groupReleases([
      { id: 'cc-switch', version: '3.21.0', enabled: true },
      { id: 'cc-switch', version: '3.30.0', enabled: false },
      { id: 'cc-switch', version: '3.22.1', enabled: true },
    ]);
    expect(versionText(ccSwitch, { installed: false, version: '3.20.2' }, releases)).toBe('可安装 v3.22.1');
  });
});
