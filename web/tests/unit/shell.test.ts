import { beforeEach, describe, expect, it } from 'vitest';
import { defaultApiBase, isStaleApiBase, loadServiceConfig, type PageContext } from '../../src/main/shell/service_config';
import { loadGuideRecord, loadIdentity } from '../../src/main/shell/identity';
import { createModelStore, startupSync, type ModelBridge } from '../../src/main/shell/model_store';
import { SERVICE_BASE } from '../../src/shared/hosts';
import { flush } from './fake_transport';

const DESKTOP: PageContext = { inDesktop: true, protocol: 'corvane:', hostname: 'localhost', origin: 'corvane://localhost' };
const DEV: PageContext = { inDesktop: false, protocol: 'http:', hostname: '127.0.0.1', origin: 'http://127.0.0.1:5173' };
const FILE: PageContext = { inDesktop: false, protocol: 'file:', hostname: '', origin: 'null' };
const WEB: PageContext = { inDesktop: false, protocol: 'https:', hostname: 'corvane.example', origin: 'https://corvane.example' };

beforeEach(() => localStorage.clear());

describe('service configuration', () => {
  it.each([
    ['desktop', DESKTOP, SERVICE_BASE],
    ['file', FILE, SERVICE_BASE],
    ['development server', DEV, 'http://127.0.0.1:8787'],
    ['served by the service', WEB, 'https://corvane.example/corvane-api'],
  ])('default base in the %s', (_n, ctx, want) => {
    expect(defaultApiBase(ctx)).toBe(want);
  });

  it.each([
    ['the asset origin', 'corvane://localhost/', DESKTOP, true],
    ['the asset origin in http form', 'http://corvane.localhost', DEV, true],
    ['loopback in the desktop', 'http://127.0.0.1:8787/corvane-api', DESKTOP, true],
    ['localhost without a port in a file page', 'http://localhost', FILE, true],
    ['loopback on the development server', 'http://127.0.0.1:8787', DEV, false],
    ['loopback over https', 'https://127.0.0.1:8787', DESKTOP, false],
    ['a host that only starts like localhost', 'http://localhost.evil.test/', DESKTOP, false],
    ['the maker service', SERVICE_BASE, DESKTOP, false],
  ])('%s is stale: %s', (_n, base, ctx, want) => {
    expect(isStaleApiBase(base, ctx)).toBe(want);
  });

  it('replaces a stale base and writes the record back with an empty versionUrl', () => {
    localStorage.setItem('corvane-config', JSON.stringify({ apiBase: 'http://localhost:8787', extra: 1 }));
    const cfg = loadServiceConfig(DESKTOP);
    expect(cfg).toEqual({ apiBase: SERVICE_BASE, versionUrl: '', extra: 1 });
    expect(JSON.parse(localStorage.getItem('corvane-config')!)).toEqual(cfg);
  });

  it('keeps a loopback base on the development server and writes nothing', () => {
    localStorage.setItem('corvane-config', JSON.stringify({ apiBase: 'http://127.0.0.1:9000' }));
    expect(loadServiceConfig(DEV).apiBase).toBe('http://127.0.0.1:9000');
    expect(localStorage.getItem('corvane-config')).toBe(JSON.stringify({ apiBase: 'http://127.0.0.1:9000' }));
  });

  it.each([['not json', '{oops'], ['empty base', JSON.stringify({ apiBase: '' })], ['an array', '[1]']])(
    '%s gives the default without writing',
    (_n, raw) => {
      localStorage.setItem('corvane-config', raw);
      expect(loadServiceConfig(DESKTOP)).toEqual({ apiBase: SERVICE_BASE, versionUrl: '' });
      expect(localStorage.getItem('corvane-config')).toBe(raw);
    },
  );
});

describe('identity and guide record', () => {
  it('a clean profile gets a user id and a pending guide', () => {
    const id = loadIdentity();
    expect(id.returning).toBe(false);
    expect(id.userId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(localStorage.getItem('corvane-user-id')).toBe(id.userId);
    expect(id.userName).toBe('Corvane 用户');
    expect(loadGuideRecord(id.returning)).toEqual({ pending: true });
    expect(JSON.parse(localStorage.getItem('corvane-install-guide-v1')!)).toEqual({ pending: true });
  });

  it('a profile with a user id but no guide record skips the guide', () => {
    localStorage.setItem('corvane-user-id', 'abc');
    const id = loadIdentity();
    expect(id).toMatchObject({ userId: 'abc', returning: true });
    expect(loadGuideRecord(true)).toEqual({ completed: true, pending: false, request: null });
  });

  it('an unreadable guide record counts as missing', () => {
    localStorage.setItem('corvane-install-guide-v1', '{');
    expect(loadGuideRecord(false)).toEqual({ pending: true });
  });
});

/** A model-configuration file in memory behind the two bridge methods. */
function fakeFile(initial: Record<string, unknown> | null, opts: { failSaves?: number[]; slow?: boolean } = {}) {
  let file = initial;
  const saves: Record<string, unknown>[] = [];
  const log: string[] = [];
  let n = 0;
  const bridge: ModelBridge = {
    readModelConfig: async () => {
      log.push('read');
      return file === null ? {} : JSON.parse(JSON.stringify(file));
    },
    saveModelConfig: async (snapshot) => {
      const i = ++n;
      log.push(`save${i}`);
      if (opts.slow) await flush();
      saves.push(snapshot as Record<string, unknown>);
      if (opts.failSaves?.includes(i)) return { ok: false, message: i === 1 ? '磁盘已满' : '' };
      file = JSON.parse(JSON.stringify(snapshot));
      return { ok: true };
    },
  };
  return { bridge, saves, log, get file() { return file; } };
}

const get = (k: string) => {
  const v = localStorage.getItem(k);
  return v === null ? null : JSON.parse(v);
};

describe('start-up sync', () => {
  it('mirrors each scope: arrays stored, null removes, absent leaves alone', async () => {
    localStorage.setItem('claude-active', JSON.stringify({ id: 'gone' }));
    localStorage.setItem('cc-switch-active', JSON.stringify({ id: 'stays' }));
    localStorage.setItem('claude-desktop-providers', JSON.stringify([{ id: 'old' }]));
    const f = fakeFile({
      providers: [{ id: 'a' }],
      active: null,
      ccSwitchProviders: [{ id: 'c' }],
      desktopProviders: 'not a list',
      desktopActive: { id: 'd' },
    });
    await startupSync(f.bridge);
    expect(get('claude-providers')).toEqual([{ id: 'a' }]);
    expect(localStorage.getItem('claude-active')).toBeNull();
    expect(get('cc-switch-providers')).toEqual([{ id: 'c' }]);
    expect(get('cc-switch-active')).toEqual({ id: 'stays' });
    expect(get('claude-desktop-providers')).toEqual([{ id: 'old' }]);
    expect(get('claude-desktop-active')).toEqual({ id: 'd' });
    expect(f.saves).toEqual([]);
  });

  it('strips provider keys from every mirror', async () => {
    const key = { apiKey: 'sk-1', authToken: 'sk-1' };
    const f = fakeFile({
      providers: [{ id: 'a', ...key }],
      active: { id: 'a', ...key },
      ccSwitchProviders: [{ id: 'c', ...key }],
      desktopProviders: [{ id: 'd', ...key }],
      desktopActive: { id: 'd', ...key },
    });
    await startupSync(f.bridge);
    expect(Object.values({ ...localStorage }).join()).not.toContain('sk-1');
    expect(get('claude-active')).toEqual({ id: 'a' });
  });

  it('migrates an older build whose providers only local storage holds, once, with the active profile', async () => {
    const two = [{ id: 'a', apiKey: 'sk-a' }, { id: 'b', apiKey: 'sk-b' }];
    localStorage.setItem('claude-providers', JSON.stringify(two));
    localStorage.setItem('claude-active', JSON.stringify(two[1]));
    const f = fakeFile({ other: 'kept' });
    await startupSync(f.bridge);
    expect(f.saves).toEqual([{ other: 'kept', version: 2, providers: two, active: two[1] }]);
    // The keys are in the file now, so local storage loses them.
    expect(get('claude-providers')).toEqual([{ id: 'a' }, { id: 'b' }]);
    expect(get('claude-active')).toEqual({ id: 'b' });
  });

  it('migration without an active profile sends null', async () => {
    localStorage.setItem('claude-providers', JSON.stringify([{ id: 'a' }]));
    const f = fakeFile(null);
    await startupSync(f.bridge);
    expect(f.saves).toEqual([{ version: 2, providers: [{ id: 'a' }], active: null }]);
  });

  it('a failed migration keeps the keys in local storage', async () => {
    localStorage.setItem('claude-providers', JSON.stringify([{ id: 'a', apiKey: 'sk-a' }]));
    const f = fakeFile({}, { failSaves: [1] });
    await startupSync(f.bridge);
    expect(get('claude-providers')).toEqual([{ id: 'a', apiKey: 'sk-a' }]);
  });

  it('moves a key that only local storage holds into the file before stripping it', async () => {
    localStorage.setItem('claude-providers', JSON.stringify([{ id: 'a', apiKey: 'sk-a', authToken: 'sk-a' }]));
    const f = fakeFile({ version: 2, providers: [{ id: 'a', name: 'A' }], active: { id: 'a', name: 'A' } });
    await startupSync(f.bridge);
    expect(f.saves).toHaveLength(1);
    expect(f.file!.providers).toEqual([{ id: 'a', name: 'A', apiKey: 'sk-a', authToken: 'sk-a' }]);
    expect(f.file!.active).toEqual({ id: 'a', name: 'A', apiKey: 'sk-a', authToken: 'sk-a' });
    expect(get('claude-providers')).toEqual([{ id: 'a', name: 'A' }]);
  });

  it('when that move fails, the scope keeps its local copy', async () => {
    localStorage.setItem('claude-providers', JSON.stringify([{ id: 'a', apiKey: 'sk-a' }]));
    const f = fakeFile({ providers: [{ id: 'a' }] }, { failSaves: [1] });
    await startupSync(f.bridge);
    expect(get('claude-providers')).toEqual([{ id: 'a', apiKey: 'sk-a' }]);
  });

  it('ignores a failing read', async () => {
    localStorage.setItem('claude-providers', '[]');
    await expect(startupSync({ readModelConfig: () => Promise.reject('读取失败') })).resolves.toBeUndefined();
    expect(localStorage.getItem('claude-providers')).toBe('[]');
  });
});

describe('save queue', () => {
  it('two saves back to back: the second reads what the first wrote', async () => {
    const f = fakeFile({ version: 2, providers: [], desktopProviders: [] }, { slow: true });
    const store = createModelStore(() => f.bridge);
    const one = store.saveScope('providers', 'active', [{ id: 'a' }], { id: 'a' });
    const two = store.saveScope('desktopProviders', 'desktopActive', [{ id: 'd' }], null);
    await Promise.all([one, two]);
    expect(f.log).toEqual(['read', 'save1', 'read', 'save2']);
    expect(f.file).toEqual({ version: 2, providers: [{ id: 'a' }], active: { id: 'a' }, desktopProviders: [{ id: 'd' }], desktopActive: null });
  });

  it('a failed save fails only its own promise; the next still runs', async () => {
    const f = fakeFile({}, { failSaves: [1, 2] });
    const store = createModelStore(() => f.bridge);
    const one = store.saveScope('providers', 'active', [], null);
    const two = store.saveScope('providers', 'active', [], null);
    const three = store.saveScope('providers', 'active', [{ id: 'z' }], null);
    await expect(one).rejects.toThrow('磁盘已满');
    await expect(two).rejects.toThrow('本地配置文件保存失败');
    await expect(three).resolves.toBeUndefined();
    await expect(store.idle()).resolves.toBeUndefined();
    expect(f.file).toEqual({ version: 2, providers: [{ id: 'z' }], active: null });
  });

  it('a stripped profile never overwrites the stored key; an emptied key is kept empty', async () => {
    const f = fakeFile({ providers: [{ id: 'a', apiKey: 'sk-a', authToken: 'sk-a' }, { id: 'b', apiKey: 'sk-b' }], active: { id: 'a', apiKey: 'sk-a', authToken: 'sk-a' } });
    const store = createModelStore(() => f.bridge);
    await store.saveScope('providers', 'active', [{ id: 'a', name: 'renamed' }, { id: 'b', apiKey: '' }, { id: 'n' }], { id: 'a' });
    expect(f.file!.providers).toEqual([
      { id: 'a', name: 'renamed', apiKey: 'sk-a', authToken: 'sk-a' },
      { id: 'b', apiKey: '' },
      { id: 'n' },
    ]);
    expect(f.file!.active).toEqual({ id: 'a', apiKey: 'sk-a', authToken: 'sk-a' });
  });

  it('without saveModelConfig nothing is saved or queued', async () => {
    const store = createModelStore(() => ({}));
    await expect(store.saveScope('providers', 'active', [], null)).resolves.toBeUndefined();
    const none = createModelStore(() => undefined);
    await expect(none.saveScope('providers', 'active', [], null)).resolves.toBeUndefined();
  });
});

describe('readers that need a key', () => {
  it('take it from the snapshot, by id', async () => {
    const { withStoredKeys } = await import('../../src/main/shell/model_store');
    const snapshot = { desktopProviders: [{ id: 'd', apiKey: 'sk-d', authToken: 'sk-d' }], desktopActive: null };
    expect(withStoredKeys({ id: 'd', name: 'D' }, snapshot, 'desktopProviders', 'desktopActive')).toEqual({
      id: 'd',
      name: 'D',
      apiKey: 'sk-d',
      authToken: 'sk-d',
    });
    expect(withStoredKeys({ id: 'x' }, snapshot, 'desktopProviders', 'desktopActive')).toEqual({ id: 'x' });
  });
});

describe('relay addresses', async () => {
  const { isRelayProvider, RELAY_HOST, RELAY_API_BASE, RELAY_RECHARGE_URL } = await import('../../src/shared/hosts');
  it('derive from the one relay host', () => {
    expect(RELAY_API_BASE).toBe(`https://${RELAY_HOST}/v1`);
    expect(RELAY_RECHARGE_URL).toBe(`https://${RELAY_HOST}/wallet`);
  });
  it.each([
    [`https://${RELAY_HOST}/v1`, true],
    [`https://WWW.${RELAY_HOST.toUpperCase()}`, true],
    [`https://api.${RELAY_HOST}`, false],
    [`https://${RELAY_HOST}.evil.test`, false],
    ['not a url', false],
    ['', false],
  ])('%s is the relay: %s', (baseUrl, want) => {
    expect(isRelayProvider({ baseUrl })).toBe(want);
  });
});
