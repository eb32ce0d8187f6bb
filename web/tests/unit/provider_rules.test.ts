import { beforeEach, describe, expect, it } from 'vitest';
import { brandOf, markLetter } from '../../src/main/models/brands';
import { menuPlace, selectEntries, typeAhead, typeAheadMatch } from '../../src/main/models/model_select';
import {
  CLI_DEFAULTS,
  CLI_PRESETS,
  DESKTOP_DEFAULTS,
  DESKTOP_PRESETS,
  SCOPES,
  addressText,
  countText,
  ensureProviderId,
  errorStyled,
  fromPreset,
  fromRelay,
  initialWorking,
  isDirty,
  isEnabled,
  modelOptions,
  readStoredProviders,
  sameConfiguration,
  upsertProvider,
  visibleProviders,
} from '../../src/main/models/provider_rules';
import { RELAY_ORIGIN } from '../../src/shared/hosts';

beforeEach(() => localStorage.clear());

describe('configuration equality and the use button', () => {
  const inUse = { ...CLI_DEFAULTS, id: 'a', name: 'One', apiKey: 'k' };

  it.each([
    ['only the name differs', { ...inUse, name: 'Two' }, true],
    ['id, pin and model list aside', { ...inUse, id: 'b', pinned: true, availableModels: ['x'] }, true],
    ['a missing field reads as the default', { id: 'a', name: 'One', apiKey: 'k' }, true],
    ['the key differs', { ...inUse, apiKey: 'other' }, false],
    ['1M given as text', { ...inUse, enable1mContext: 'false' }, false],
  ])('%s', (_n, other, want) => {
    expect(sameConfiguration(inUse, other, CLI_DEFAULTS)).toBe(want);
  });

  it('enabled needs the id of the record in use as well', () => {
    expect(isEnabled({ ...inUse, name: 'Renamed' }, inUse, CLI_DEFAULTS)).toBe(true);
    expect(isEnabled({ ...inUse, id: 'b' }, inUse, CLI_DEFAULTS)).toBe(false);
    expect(isEnabled({ ...inUse, model: 'x' }, inUse, CLI_DEFAULTS)).toBe(false);
    expect(isEnabled(inUse, null, CLI_DEFAULTS)).toBe(false);
    expect(sameConfiguration(null, inUse, CLI_DEFAULTS)).toBe(false);
  });

  it('dirty: a new id, or a field that differs from the listed record over the defaults', () => {
    const listed = { id: 'a', name: 'One', baseUrl: 'https://x.test' };
    const working = { ...CLI_DEFAULTS, ...listed };
    expect(isDirty(working, [listed], CLI_DEFAULTS)).toBe(false);
    expect(isDirty({ ...working, model: 'other' }, [listed], CLI_DEFAULTS)).toBe(true);
    expect(isDirty({ ...working, id: 'new' }, [listed], CLI_DEFAULTS)).toBe(true);
  });
});

describe('list rules', () => {
  const list = [
    { id: '1', name: 'DeepSeek', model: 'deepseek-v4-pro', baseUrl: 'https://api.deepseek.com/anthropic' },
    { id: '2', name: '智谱 GLM', model: 'glm-5', baseUrl: 'https://open.bigmodel.cn/api/anthropic', pinned: true },
    { id: '3', name: 'Relay', model: 'kimi-glm-mix', baseUrl: 'https://relay.test' },
  ];

  it.each([
    ['GLM', ['2', '3']],
    ['  bigmodel ', ['2']],
    ['', ['2', '1', '3']],
    ['nothing like it', []],
  ])('search %j', (text, ids) => {
    expect(visibleProviders(list, text).map((p) => p.id)).toEqual(ids);
  });

  it.each([
    [3, '03'],
    [12, '12'],
    [0, '00'],
  ])('count %i reads %s', (n, text) => {
    expect(countText(n)).toBe(text);
  });

  it('model options: queried models, then the record own fields, empty and repeated ones dropped', () => {
    const w = { model: 'glm-5', defaultHaiku: 'glm-4.5-air', defaultFable: '', defaultSonnet: 'glm-5', defaultOpus: 'x' };
    expect(modelOptions(w, ['glm-5', 'glm-4.6'])).toEqual(['glm-5', 'glm-4.6', 'glm-4.5-air', 'x']);
  });

  it('upsert replaces by id or appends', () => {
    expect(upsertProvider({ id: '2', name: 'new' }, list).map((p) => p.name)).toEqual(['DeepSeek', 'new', 'Relay']);
    expect(upsertProvider({ id: '9' }, list)).toHaveLength(4);
  });

  it.each([
    ['https://api.deepseek.com/anthropic/', 'api.deepseek.com/anthropic'],
    ['http://127.0.0.1:8080', '127.0.0.1:8080'],
    ['', '尚未填写连接地址'],
    ['relay.test', '尚未填写连接地址'],
  ])('card address of %j', (url, text) => {
    expect(addressText(url)).toBe(text);
  });

  it.each([
    ['应用失败：x', true],
    ['无法写入配置', true],
    ['Claude Desktop 中转连接尚未就绪', true],
    ['配置已保存', false],
  ])('error style of %j', (m, want) => {
    expect(errorStyled(m)).toBe(want);
  });
});

describe('records', () => {
  it('ids are kept, or made', () => {
    expect(ensureProviderId({ id: 'x' }).id).toBe('x');
    const made = ensureProviderId({ id: '' }).id as string;
    expect(made).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('stored lists get ids, are written back without keys inside the program, and bad values read empty', () => {
    localStorage.setItem('claude-providers', JSON.stringify([{ name: 'A', apiKey: 'sk', authToken: 'sk' }, 5]));
    const list = readStoredProviders({ storage: localStorage, strip: true }, 'claude-providers');
    expect(list).toHaveLength(1);
    expect(list[0].apiKey).toBe('sk');
    const stored = JSON.parse(localStorage.getItem('claude-providers')!);
    expect(stored).toEqual([{ name: 'A', id: list[0].id }]);
    localStorage.setItem('claude-providers', '{oops');
    expect(readStoredProviders({ storage: localStorage, strip: true }, 'claude-providers')).toEqual([]);
  });

  it('the working record starts from the listed record in use (by id, else by name, address and model)', () => {
    const list = [
      { id: '1', name: 'A', baseUrl: 'u', model: 'm', apiKey: 'k1' },
      { id: '2', name: 'B', baseUrl: 'v', model: 'n' },
    ];
    expect(initialWorking(SCOPES.cli, list, { id: '2' }).name).toBe('B');
    expect(initialWorking(SCOPES.cli, list, { name: 'A', baseUrl: 'u', model: 'm' })).toMatchObject({ id: '1', apiKey: 'k1' });
    const fresh = initialWorking(SCOPES.cli, list, null);
    expect(fresh).toMatchObject({ name: 'DeepSeek', model: 'deepseek-v4-pro' });
    expect(typeof fresh.id).toBe('string');
  });

  it('presets fill every tier with their model; a relay connection leaves the models empty', () => {
    const glm = CLI_PRESETS.find((p) => p.name === '智谱 GLM')!;
    expect(fromPreset(SCOPES.cli, glm)).toMatchObject({
      name: '智谱 GLM',
      model: 'glm-5',
      defaultHaiku: 'glm-5',
      defaultOpus: 'glm-5',
      protocol: 'anthropic',
      authScheme: 'bearer',
    });
    const ds = DESKTOP_PRESETS.find((p) => p.name === 'DeepSeek 官方')!;
    expect(fromPreset(SCOPES.desktop, ds)).toMatchObject({ authScheme: 'x-api-key', model: '', theme: 'dark' });
    expect(DESKTOP_PRESETS[0]).toMatchObject({ name: 'Pellow API', baseUrl: RELAY_ORIGIN });
    const relay = fromRelay(SCOPES.desktop, { name: 'relay.test', url: 'https://relay.test', key: 'sk' });
    expect(relay).toMatchObject({ name: 'relay.test', apiKey: 'sk', authToken: 'sk', protocol: 'auto', model: '', defaultHaiku: '' });
    expect(relay.id).not.toBe(fromRelay(SCOPES.desktop, { name: 'x', url: 'y', key: 'z' }).id);
  });

  it('the two default records', () => {
    expect(CLI_DEFAULTS).toMatchObject({ name: 'DeepSeek', baseUrl: 'https://api.deepseek.com/anthropic', defaultHaiku: 'deepseek-v4-flash' });
    expect(DESKTOP_DEFAULTS).toMatchObject({ name: '第三方网关', baseUrl: '', protocol: 'anthropic', model: '' });
    expect('id' in CLI_DEFAULTS || 'id' in DESKTOP_DEFAULTS).toBe(false);
    expect(CLI_PRESETS.map((p) => p.name)).toHaveLength(11);
  });
});

describe('brand marks', () => {
  it.each([
    ['Anthropic', 'anthropic'],
    ['My OpenAI relay', 'image'],
    ['智谱 GLM', 'image'],
    ['自定义网关', null],
  ])('%s', (name, kind) => {
    expect(brandOf(name)?.kind ?? null).toBe(kind);
  });

  it('tests the words in order: a DeepSeek name on OpenRouter shows DeepSeek', () => {
    expect(brandOf('DeepSeek via OpenRouter')).toEqual(brandOf('deepseek'));
    expect(brandOf('Kimi')).toEqual(brandOf('moonshot'));
  });

  it.each([
    ['  通义千问', '通'],
    ['', '?'],
    ['   ', '?'],
    ['𝒳 relay', '𝒳'],
  ])('letter of %j', (name, letter) => {
    expect(markLetter(name)).toBe(letter);
  });
});

describe('model select', () => {
  it('lists the placeholder, the options, then a value outside them last', () => {
    expect(selectEntries('glm-5', ['deepseek-v4-pro', 'deepseek-v4-flash', 'deepseek-v4-pro', '']).map((e) => e.label)).toEqual([
      '选择已保存模型',
      'deepseek-v4-pro',
      'deepseek-v4-flash',
      'glm-5',
    ]);
    expect(selectEntries('', ['a'], '选一个').map((e) => e.label)).toEqual(['选一个', 'a']);
  });

  it('type-ahead gathers within 700 ms and starts afresh after', () => {
    const entries = selectEntries('', ['glm-5', 'deepseek-v4-pro', 'Dev-model', 'echo']);
    const d = typeAhead(null, 'd', 1000);
    const de = typeAhead(d, 'e', 1600);
    expect(de.text).toBe('de');
    expect(entries[typeAheadMatch(entries, de.text)].value).toBe('deepseek-v4-pro');
    const late = typeAhead(de, 'e', 2301);
    expect(late.text).toBe('e');
    expect(entries[typeAheadMatch(entries, late.text)].value).toBe('echo');
    expect(typeAheadMatch(entries, '选')).toBe(-1);
  });

  it.each([
    ['below', { left: 100, top: 100, bottom: 130, width: 200 }, { left: 100, width: 260, up: false, top: 136, maxHeight: 300 }],
    ['above when short below', { left: 100, top: 700, bottom: 730, width: 400 }, { width: 400, up: true, bottom: 106, maxHeight: 300 }],
    ['kept 12 from the right', { left: 900, top: 100, bottom: 130, width: 100 }, { left: 728, width: 260 }],
    ['at least 72 high', { left: 10, top: 10, bottom: 770, width: 100 }, { left: 12, up: false, maxHeight: 72 }],
  ])('menu %s', (_n, rect, want) => {
    expect(menuPlace(rect, 1000, 800)).toMatchObject(want);
  });
});
