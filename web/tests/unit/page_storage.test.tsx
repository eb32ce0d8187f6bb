// A full page storage (jsdom keeps a quota as the web view does), filled the way a tutorial
// text full of pictures fills it: the configuration file stays the record and every screen goes
// on; the page says once, in Chinese, how to make room; a tutorial save leaves room for the rest.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { reactMount } from './react_mount';
import { mirrorText, onStorageFull, resetStorageReports } from '../../src/shared/storage';
import { finishGuide, loadGuideRecord, loadIdentity } from '../../src/main/shell/identity';
import { loadServiceConfig } from '../../src/main/shell/service_config';
import { SERVICE_BASE } from '../../src/shared/hosts';
import { AppearanceScreen } from '../../src/main/appearance/AppearanceScreen';
import { createModelStore, type ModelBridge } from '../../src/main/shell/model_store';
import { useProviderManager, type Manager, type ManagerDeps } from '../../src/main/models/use_provider_manager';
import { TutorialView } from '../../src/main/tutorial/TutorialView';
import { LOCAL_ARTICLES_KEY, ROOM_FOR_OTHERS } from '../../src/main/tutorial/tutorial_library';

const FILLER = 'e2e-filler';

// What the storage takes in all, in units of keys and values: found once, by halving.
let capacity = 0;
function measureCapacity(): number {
  if (capacity) return capacity;
  localStorage.clear();
  let lo = 0;
  let hi = 12_000_000;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    try {
      localStorage.setItem(FILLER, 'x'.repeat(mid));
      lo = mid;
    } catch {
      hi = mid - 1;
    }
  }
  localStorage.clear();
  capacity = lo + FILLER.length;
  return capacity;
}

/** Fills local storage up to its last unit, or to `free` units short of it. */
function fillStorage(free = 0): void {
  let used = 0;
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i)!;
    if (key !== FILLER) used += key.length + localStorage.getItem(key)!.length;
  }
  localStorage.setItem(FILLER, 'x'.repeat(measureCapacity() - used - FILLER.length - free));
}

beforeAll(() => {
  measureCapacity();
});
beforeEach(() => {
  localStorage.clear();
  resetStorageReports();
});
afterEach(() => {
  localStorage.clear();
  resetStorageReports();
});

const DESKTOP = { inDesktop: true, protocol: 'corvane:', hostname: 'localhost', origin: 'corvane://localhost' };

describe('a full page storage', { timeout: 30_000 }, () => {
  const mount = reactMount();

  it.each([
    ['a first start: the new user id', () => expect(loadIdentity().userId).toMatch(/^[0-9a-f-]{36}$/)],
    ['a first start: the guide record', () => expect(loadGuideRecord(false)).toEqual({ pending: true })],
    ['the finished guide', () => expect(finishGuide(null)).toEqual({ completed: true, pending: false, request: null })],
    [
      'a stale service base',
      () => expect(loadServiceConfig(DESKTOP).apiBase).toBe(SERVICE_BASE),
      () => localStorage.setItem('corvane-config', JSON.stringify({ apiBase: 'http://localhost:8787' })),
    ],
    [
      'a new accent colour',
      () => {
        act(() => mount.root.render(<AppearanceScreen setZoom={async () => {}} />));
        const other = Array.from(mount.host.querySelectorAll<HTMLButtonElement>('.accent-choice')).find(
          (b) => b.getAttribute('aria-pressed') === 'false',
        )!;
        act(() => other.click());
        expect(other.getAttribute('aria-pressed')).toBe('true');
      },
    ],
  ] as [string, () => void, (() => void)?][])('%s: the value holds for this visit, and the page says the storage is full', (_n, run, before) => {
    before?.();
    fillStorage();
    const heard = vi.fn();
    onStorageFull(heard);
    // React reports a throw in a click handler on the window instead of to the caller.
    const thrown = vi.fn();
    window.addEventListener('error', thrown);
    try {
      expect(run).not.toThrow();
    } finally {
      window.removeEventListener('error', thrown);
    }
    expect(thrown).not.toHaveBeenCalled();
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('is said once, to a listener that came later too, and again after a write went through', () => {
    fillStorage();
    expect(mirrorText('corvane-accent', 'ember')).toBe(false);
    expect(mirrorText('corvane-accent', 'moss')).toBe(false);
    const heard = vi.fn();
    const stop = onStorageFull(heard);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(mirrorText('corvane-font-level', 'large')).toBe(false);
    expect(heard).toHaveBeenCalledTimes(1);

    localStorage.removeItem(FILLER);
    expect(mirrorText('corvane-accent', 'ember')).toBe(true);
    fillStorage();
    expect(mirrorText('corvane-accent', 'a longer value')).toBe(false);
    expect(heard).toHaveBeenCalledTimes(2);
    stop();
    localStorage.removeItem(FILLER);
  });
});

describe('the models screen on a full page storage', { timeout: 30_000 }, () => {
  const mount = reactMount();

  function fakeConfig(initial: Record<string, unknown>) {
    let file = initial;
    const bridge: ModelBridge & ManagerDeps['bridge'] = {
      readModelConfig: async () => JSON.parse(JSON.stringify(file)),
      saveModelConfig: async (snapshot: unknown) => {
        file = JSON.parse(JSON.stringify(snapshot));
        return { ok: true };
      },
      readClaudeConfig: async () => ({}),
      writeClaudeConfig: vi.fn(async () => ({ ok: true, file: 'C:\\Users\\u\\.claude\\settings.json' })),
    };
    return { bridge, get file() { return file; } };
  }

  let manager: Manager;
  function Probe({ deps }: { deps: ManagerDeps }) {
    manager = useProviderManager('cli', deps);
    return <p>{manager.message}</p>;
  }

  async function mountManager(config: ReturnType<typeof fakeConfig>) {
    const deps: ManagerDeps = { bridge: config.bridge, store: createModelStore(() => config.bridge), storage: localStorage, confirm: () => true };
    await act(async () => mount.root.render(<Probe deps={deps} />));
    await vi.waitFor(() => expect(manager.loading).toBe(false));
  }

  it('loads the file and applies a provider: the file is written, no copy is outdated, the message is the usual one', async () => {
    const listed = { id: 'p1', name: '我的中转', baseUrl: 'https://relay.test/anthropic', model: 'm1', apiKey: 'sk-old' };
    const config = fakeConfig({ version: 2, providers: [listed], active: listed });
    // The copies an earlier visit wrote, then the storage fills up.
    localStorage.setItem('claude-providers', JSON.stringify([{ ...listed, apiKey: undefined }]));
    localStorage.setItem('claude-active', JSON.stringify({ ...listed, apiKey: undefined }));
    fillStorage();
    const heard = vi.fn();
    onStorageFull(heard);

    await mountManager(config);
    expect(manager.message).toBe('');
    expect(manager.list.map((p) => p.name)).toEqual(['我的中转']);

    const deepseek = { name: 'DeepSeek', baseUrl: 'https://api.deepseek.com/anthropic', model: 'deepseek-v4-pro', apiKey: 'sk-new' };
    await act(async () => manager.applyProvider(deepseek));
    expect(config.bridge.writeClaudeConfig).toHaveBeenCalledTimes(1);
    expect(manager.message).toBe('DeepSeek 已写入 C:\\Users\\u\\.claude\\settings.json，Claude Code 当前使用 deepseek-v4-pro');
    const file = config.file as { providers: Record<string, unknown>[]; active: Record<string, unknown> };
    expect(file.providers.map((p) => [p.name, p.apiKey])).toEqual([
      ['我的中转', 'sk-old'],
      ['DeepSeek', 'sk-new'],
    ]);
    expect(file.active.name).toBe('DeepSeek');
    // No copy is outdated (the home screen reads them): each is gone or holds the new state,
    // without keys.
    const copy = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');
    expect([null, ['我的中转', 'DeepSeek']]).toContainEqual(copy('claude-providers')?.map((p: { name: string }) => p.name) ?? null);
    expect([null, 'DeepSeek']).toContainEqual(copy('claude-active')?.name ?? null);
    expect(Object.values({ ...localStorage }).join()).not.toContain('sk-');
    expect(heard).toHaveBeenCalledTimes(1);

    // A fresh visit to the screen reads the file again.
    act(() => mount.root.render(<></>));
    await mountManager(config);
    expect(manager.message).toBe('');
    expect(manager.active?.name).toBe('DeepSeek');
  });
});

describe('a tutorial save on a nearly full page storage', { timeout: 30_000 }, () => {
  const mount = reactMount();
  const SAVE_FAILED = '保存失败：本机存储空间不足，请删除部分图片后重试';
  const ARTICLES = [{ id: 'a', category: '开始使用', section: '', title: '认识 Corvane', markdown: '# 认识 Corvane', order: 1 }];

  beforeEach(() => {
    vi.stubGlobal('fetch', async () => new Response(JSON.stringify({ articles: ARTICLES }), { status: 200 }));
    return () => vi.unstubAllGlobals();
  });

  const q = <T extends Element>(selector: string) => mount.host.querySelector<T>(selector);
  const click = (name: string) =>
    act(() => {
      const target = Array.from(mount.host.querySelectorAll('button')).find((b) => b.textContent?.trim() === name);
      if (!target) throw new Error(`no button ${name}`);
      target.click();
    });
  const type = (value: string) =>
    act(() => {
      const field = q<HTMLTextAreaElement>('textarea')!;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  async function edit(text: string) {
    await click('编辑这篇');
    await type(text);
    await click('保存');
  }
  async function open(heading = '认识 Corvane') {
    await act(async () => mount.root.render(<TutorialView apiBase="https://tutorials.test/" />));
    await vi.waitFor(() => expect(q('.tutorial-paper[aria-busy="false"] h1')?.textContent).toBe(heading));
  }

  it('a text that fits but leaves less than the others need is refused; one that leaves the room is kept', async () => {
    fillStorage(3 * ROOM_FOR_OTHERS);
    await open();
    // Stored, this text would leave half the room the other screens need.
    await edit(`# 图片很多\n\n${'图'.repeat(2.5 * ROOM_FOR_OTHERS)}`);
    expect(q('[role="alert"]')?.textContent).toBe(SAVE_FAILED);
    expect(localStorage.getItem(LOCAL_ARTICLES_KEY)).toBeNull();
    // The room is there still, for the model lists and the settings.
    expect(mirrorText('claude-providers', '供'.repeat(ROOM_FOR_OTHERS - 100))).toBe(true);
    localStorage.removeItem('claude-providers');

    await type(`# 少一些\n\n${'图'.repeat(ROOM_FOR_OTHERS)}`);
    await click('保存');
    expect(q('[role="alert"]')).toBeNull();
    expect(q('[role="status"]')?.textContent).toBe('已保存到这台电脑');
    expect(JSON.parse(localStorage.getItem(LOCAL_ARTICLES_KEY)!).a).toMatch(/^# 少一些/);
  });

  it('on a storage full to the last unit, a shorter text and the public version are still taken', async () => {
    localStorage.setItem(LOCAL_ARTICLES_KEY, JSON.stringify({ a: `# 旧\n\n${'图'.repeat(50_000)}` }));
    fillStorage();
    await open('旧');
    await edit('# 删掉了图片');
    expect(q('[role="status"]')?.textContent).toBe('已保存到这台电脑');
    expect(JSON.parse(localStorage.getItem(LOCAL_ARTICLES_KEY)!)).toEqual({ a: '# 删掉了图片' });
    await click('恢复公共版本');
    expect(q('[role="status"]')?.textContent).toBe('已恢复管理员发布的版本');
    expect(JSON.parse(localStorage.getItem(LOCAL_ARTICLES_KEY)!)).toEqual({});
  });
});
