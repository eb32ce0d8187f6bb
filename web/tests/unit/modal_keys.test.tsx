// The keyboard in the program's own modal dialogs: the self-update dialog takes the focus when
// it opens, keeps Tab inside and closes on Escape unless a download runs; the guide's dialogs
// close on Escape.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { reactMount } from './react_mount';
import { UpdateDialog } from '../../src/main/shell/UpdateDialog';
import { PriceGuideDialog } from '../../src/main/guide/PriceGuideDialog';
import { RankingDialog } from '../../src/main/guide/RankingDialog';

const mount = reactMount();

// jsdom lays nothing out: every element counts as shown.
const realRects = HTMLElement.prototype.getClientRects;
beforeAll(() => {
  HTMLElement.prototype.getClientRects = function () {
    return [{}] as unknown as DOMRectList;
  };
});
afterAll(() => {
  HTMLElement.prototype.getClientRects = realRects;
});

const manifest = { version: '1.0.19', currentVersion: '1.0.18', notes: '修复', updateMode: 'silent-installer' };

function press(key: string, shiftKey = false, target: Element = document.activeElement ?? document.body) {
  const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

const buttonTexts = () =>
  Array.from(mount.host.querySelectorAll('button')).map((b) => b.getAttribute('aria-label') ?? b.textContent);
const focused = () => {
  const el = document.activeElement as HTMLElement | null;
  return el?.getAttribute('aria-label') ?? el?.textContent ?? null;
};

describe('self-update dialog keys', () => {
  let outside: HTMLButtonElement;
  let download: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    outside = document.createElement('button');
    outside.textContent = 'behind';
    document.body.prepend(outside);
    download = vi.fn(() => new Promise(() => {}));
    (window as unknown as { corvaneDesktop?: unknown }).corvaneDesktop = {
      downloadUpdate: download,
      onUpdateProgress: () => () => {},
    };
    return () => {
      outside.remove();
      delete (window as unknown as { corvaneDesktop?: unknown }).corvaneDesktop;
    };
  });

  it('focuses its first button, and Tab and Shift+Tab cycle through its buttons only', () => {
    outside.focus();
    act(() => mount.root.render(<UpdateDialog manifest={manifest} onClose={() => {}} />));
    expect(buttonTexts()).toEqual(['关闭', '下载并后台升级', '稍后再说']);
    expect(focused()).toBe('关闭');
    const forward = [press('Tab'), press('Tab'), press('Tab')];
    expect(forward.every((e) => e.defaultPrevented)).toBe(true);
    expect(focused()).toBe('关闭');
    press('Tab', true);
    expect(focused()).toBe('稍后再说');
    // A focus that wandered out (a press on the backdrop) comes back in at the first button.
    outside.focus();
    press('Tab');
    expect(focused()).toBe('关闭');
  });

  it.each([
    { name: 'a new version', upToDate: false },
    { name: 'an up-to-date answer', upToDate: true },
  ])('Escape closes $name as its later button does', ({ upToDate }) => {
    const onClose = vi.fn();
    act(() => mount.root.render(<UpdateDialog manifest={{ ...manifest, upToDate }} onClose={onClose} />));
    expect(press('Escape').defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
    // Heard from anywhere on the page, not only inside the dialog.
    press('Escape', false, document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('while the download runs Escape keeps it open and the focus stays inside', async () => {
    const onClose = vi.fn();
    act(() => mount.root.render(<UpdateDialog manifest={manifest} onClose={onClose} />));
    const start = Array.from(mount.host.querySelectorAll('button')).find((b) => b.textContent === '下载并后台升级')!;
    await act(async () => start.click());
    expect(download).toHaveBeenCalledTimes(1);
    expect(mount.host.querySelector('h2')?.textContent).toBe('正在下载更新');
    expect(press('Escape').defaultPrevented).toBe(false);
    expect(onClose).not.toHaveBeenCalled();
    // No button can be pressed now (the close button is disabled): the dialog itself holds the focus.
    expect(document.activeElement?.classList.contains('update-modal')).toBe(true);
    press('Tab');
    expect(document.activeElement?.classList.contains('update-modal')).toBe(true);
  });
});

describe('guide dialog keys', () => {
  it.each([
    { name: 'the price guide', Dialog: PriceGuideDialog },
    { name: 'the ranking', Dialog: RankingDialog },
  ])('Escape closes $name; other keys do not', ({ Dialog }) => {
    const onClose = vi.fn();
    act(() => mount.root.render(<Dialog onClose={onClose} />));
    expect(mount.host.querySelector('[role=dialog]')).not.toBeNull();
    press('Enter', false, document.body);
    press('a', false, document.body);
    expect(onClose).not.toHaveBeenCalled();
    press('Escape', false, document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stops listening once it is closed', () => {
    const onClose = vi.fn();
    act(() => mount.root.render(<PriceGuideDialog onClose={onClose} />));
    act(() => mount.root.render(<></>));
    press('Escape', false, document.body);
    expect(onClose).not.toHaveBeenCalled();
  });
});
