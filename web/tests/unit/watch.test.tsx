import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { reactMount } from './react_mount';
import { useSoftwareReleases, type ReleaseWatchState } from '../../src/main/tools/watch';
import { ToastStack } from '../../src/main/notifications/ToastStack';
import { useToastStore, type ToastStore } from '../../src/main/notifications/toasts';

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const mount = reactMount();
afterEach(() => {
  vi.useRealTimers();
});

describe('release watcher', () => {
  it('an overtaken refresh changes nothing when its answers arrive, not even checking', async () => {
    const lists = [deferred<unknown>(), deferred<unknown>()];
    let i = 0;
    const bridge = {
      getSoftwareReleases: () => lists[i++].promise,
      getClaudeNpmUpdate: async () => ({ ok: true, release: { id: 'claude', version: '2.0.0', source: 'npm' } }),
    };
    let state!: ReleaseWatchState;
    function Probe() {
      state = useSoftwareReleases('', { bridge });
      return null;
    }
    await act(async () => mount.root.render(<Probe />));
    expect(state.checking).toBe(true);
    await act(async () => {
      void state.refresh();
    });

    // The first answer arrives after the second refresh began: dropped.
    await act(async () => lists[0].resolve({ ok: true, releases: [{ id: 'node', version: '1.0.0', enabled: true }] }));
    expect(state.checking).toBe(true);
    expect(state.releases.byId).toEqual({});
    expect(state.checkedAt).toBeNull();

    await act(async () => lists[1].resolve({ ok: true, releases: [{ id: 'git', version: '2.0.0', enabled: true }] }));
    expect(state.checking).toBe(false);
    expect(Object.keys(state.releases.byId)).toEqual(['git']);
    expect(state.releases.claude?.version).toBe('2.0.0');
    expect(state.error).toBe('');
    expect(state.checkedAt).toBeInstanceOf(Date);
  });

  it('refreshes again when the window gains the focus, and stops listening when unmounted', async () => {
    let calls = 0;
    const bridge = { getSoftwareReleases: async () => (calls++, { ok: true, releases: [] }), getClaudeNpmUpdate: async () => ({ ok: false }) };
    function Probe() {
      useSoftwareReleases('', { bridge });
      return null;
    }
    await act(async () => mount.root.render(<Probe />));
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(calls).toBe(2);
    await act(async () => mount.root.render(<></>));
    window.dispatchEvent(new Event('focus'));
    expect(calls).toBe(2);
  });
});

describe('toast timers', () => {
  it('an error toast under the pointer stays; 10 s after the pointer leaves it closes', async () => {
    vi.useFakeTimers();
    let store!: ToastStore;
    function Harness() {
      store = useToastStore();
      return <ToastStack store={store} />;
    }
    act(() => mount.root.render(<Harness />));
    act(() => {
      store.failure('安装', '下载失败：HTTP 503');
    });
    const toast = document.querySelector('.toast') as HTMLElement;
    expect(toast.getAttribute('role')).toBe('alert');
    expect(toast.textContent).toContain('安装失败');
    expect(toast.textContent).toContain('网络连接失败，请重试');
    act(() => {
      toast.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body }));
    });
    act(() => vi.advanceTimersByTime(30_000));
    expect(document.querySelectorAll('.toast')).toHaveLength(1);
    act(() => {
      toast.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }));
    });
    act(() => vi.advanceTimersByTime(9_900));
    expect(document.querySelectorAll('.toast')).toHaveLength(1);
    act(() => vi.advanceTimersByTime(200));
    expect(document.querySelectorAll('.toast')).toHaveLength(0);
  });

  it('a success toast closes after 4.2 s; the close button removes one at once', () => {
    vi.useFakeTimers();
    let store!: ToastStore;
    function Harness() {
      store = useToastStore();
      return <ToastStack store={store} />;
    }
    act(() => mount.root.render(<Harness />));
    act(() => {
      store.success('安装');
      store.success('卸载');
    });
    const close = document.querySelector('[aria-label="关闭提示：卸载成功"]') as HTMLButtonElement;
    act(() => close.click());
    expect([...document.querySelectorAll('.toast strong')].map((e) => e.textContent)).toEqual(['安装成功']);
    act(() => vi.advanceTimersByTime(4_300));
    expect(document.querySelectorAll('.toast')).toHaveLength(0);
  });
});

describe('check row', async () => {
  const { SoftwareCheckRow } = await import('../../src/main/tools/SoftwareCheckRow');
  const base: ReleaseWatchState = { releases: { byId: {} }, checking: false, error: '', checkedAt: null, refresh: () => Promise.resolve() };
  it.each([
    ['checking', { checking: true }, '检查中…', '正在读取已发布版本', false],
    ['failed', { error: '软件清单：读取失败' }, '检查软件更新', '软件清单：读取失败', true],
    ['never checked', {}, '检查软件更新', null, false],
  ])('%s', (_n, patch, button, status, isError) => {
    act(() => mount.root.render(<SoftwareCheckRow updates={{ ...base, ...patch }} />));
    expect(mount.host.querySelector('button')!.textContent).toBe(button);
    expect(mount.host.querySelector('button')!.disabled).toBe(!!(patch as { checking?: boolean }).checking);
    const text = mount.host.querySelector('.software-check-error, .software-check-status');
    expect(text?.textContent ?? null).toBe(status);
    expect(!!mount.host.querySelector('.software-check-error')).toBe(isError);
  });
  it('after a check names the time; a click calls the replacement refresh when given', () => {
    let clicks = 0;
    const at = new Date(2026, 0, 2, 9, 5, 7);
    act(() => mount.root.render(<SoftwareCheckRow updates={{ ...base, checkedAt: at }} onRefresh={() => clicks++} />));
    expect(mount.host.querySelector('.software-check-status')!.textContent).toBe(
      `已检查 · ${at.toLocaleTimeString('zh-CN')}，有新版本时显示更新按钮`,
    );
    act(() => mount.host.querySelector('button')!.click());
    expect(clicks).toBe(1);
  });
});
