// The keyboard in the program's own modal dialogs: each takes the focus when it opens and keeps
// Tab and Shift+Tab inside, also as WebKitGTK reports Shift+Tab (key "Unidentified"); the
// self-update dialog closes on Escape unless a download runs; the guide's dialogs close on Escape.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { reactMount } from './react_mount';
import { UpdateDialog } from '../../src/main/shell/UpdateDialog';
import { PriceGuideDialog } from '../../src/main/guide/PriceGuideDialog';
import { RankingDialog } from '../../src/main/guide/RankingDialog';
import { Overlay } from '../../src/main/models/Overlay';
import { ConfirmDialog } from '../../src/main/repair/ConfirmDialog';
import { MarkdownView } from '../../src/shared/markdown/MarkdownView';
import { cycleFocus, focusablesIn } from '../../src/shared/modal_focus';
import type { ReactNode } from 'react';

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

const manifest = { version: '1.0.19', currentVersion: '1.0.18', notes: '修复', updateMode: 'nsis-silent-installer' };

function press(key: string | KeyboardEventInit, shiftKey = false, target: Element = document.activeElement ?? document.body) {
  const init = typeof key === 'string' ? { key, shiftKey } : key;
  const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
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

// Tab and Shift+Tab as this web view sends them from the X server's keyboard: Shift+Tab is the
// ISO_Left_Tab key, which WebKitGTK names "Unidentified" and only its code and key code tell.
const TAB = { key: 'Tab', code: 'Tab', keyCode: 9 };
const SHIFT_TAB_WEBKIT = { key: 'Unidentified', code: 'Tab', keyCode: 9, shiftKey: true };
const SHIFT_TAB_CODE_ONLY = { key: 'Unidentified', code: 'Tab', shiftKey: true };
const SHIFT_TAB_KEYCODE_ONLY = { key: 'Unidentified', keyCode: 9, shiftKey: true };

/** The lightbox of a picture in a Markdown text, opened by a click on the picture. */
function OpenedPicture() {
  return <MarkdownView markdown="![截图](data:image/png;base64,iVBORw0KGgo=)" />;
}

describe('the places that take the focus', () => {
  const names = (root: HTMLElement) => focusablesIn(root).map((el) => el.dataset.n);
  const sheet = (html: string) => {
    const root = document.createElement('div');
    root.innerHTML = html;
    document.body.append(root);
    return root;
  };

  it('leave out what a closed details hides, a hidden or inert element and a disabled fieldset', () => {
    const root = sheet(`
      <button data-n="first"></button>
      <details><summary data-n="closed summary"></summary><button data-n="in closed"></button>
        <details open><summary data-n="summary in closed"></summary><input data-n="open in closed"></details></details>
      <details open><summary data-n="open summary"></summary><textarea data-n="in open"></textarea>
        <details><summary data-n="closed in open"></summary><select data-n="hidden in open"></select></details></details>
      <button data-n="invisible" style="visibility: hidden"></button>
      <div inert><button data-n="inert"></button></div>
      <fieldset disabled><legend><button data-n="legend"></button></legend><input data-n="in disabled"><a href="#x" data-n="link in disabled"></a></fieldset>
      <button data-n="last"></button>`);
    expect(names(root)).toEqual(['first', 'closed summary', 'open summary', 'in open', 'closed in open', 'legend', 'link in disabled', 'last']);
    root.remove();
  });

  it('Tab passes over a place that does not take the focus after all', () => {
    const root = sheet('<button data-n="a"></button><button data-n="stuck"></button><button data-n="c"></button>');
    const stuck = root.querySelector<HTMLElement>('[data-n="stuck"]')!;
    stuck.focus = () => {};
    root.querySelector<HTMLElement>('[data-n="a"]')!.focus();
    cycleFocus(root, false);
    expect((document.activeElement as HTMLElement).dataset.n).toBe('c');
    cycleFocus(root, true);
    expect((document.activeElement as HTMLElement).dataset.n).toBe('a');
    root.remove();
  });
});

describe('every modal keeps the focus inside', () => {
  let outside: HTMLButtonElement;
  beforeEach(() => {
    outside = document.createElement('button');
    outside.textContent = 'behind';
    document.body.prepend(outside);
    return () => outside.remove();
  });

  const cases: { name: string; dialog: () => ReactNode; first: string; last: string; open?: () => void }[] = [
    { name: 'the self-update dialog', dialog: () => <UpdateDialog manifest={manifest} onClose={() => {}} />, first: '关闭', last: '稍后再说' },
    { name: 'the price guide', dialog: () => <PriceGuideDialog onClose={() => {}} />, first: '关闭价格说明', last: '我知道了' },
    { name: 'the ranking', dialog: () => <RankingDialog onClose={() => {}} />, first: '关闭模型排行', last: '关闭' },
    {
      name: 'a models dialog',
      dialog: () => (
        <Overlay label="编辑供应商" className="models-dialog" onClose={() => {}}>
          <button type="button">第一</button>
          <button type="button">最后</button>
        </Overlay>
      ),
      first: '第一',
      last: '最后',
    },
    {
      name: 'the repair confirmation',
      dialog: () => <ConfirmDialog mode="clean" chosen={[]} onCancel={() => {}} onConfirm={() => {}} />,
      first: '取消',
      last: '确认清理',
    },
    {
      name: 'a picture lightbox',
      dialog: () => <OpenedPicture />,
      open: () => act(() => mount.host.querySelector<HTMLElement>('img')!.click()),
      first: '关闭图片',
      last: '关闭图片',
    },
  ];

  it.each(cases)('$name takes the focus, Tab and Shift+Tab (every form) stay inside, closing gives it back', ({ dialog, first, last, open }) => {
    outside.focus();
    act(() => mount.root.render(<>{dialog()}</>));
    open?.();
    expect(focused()).toBe(first);
    for (const shiftTab of [SHIFT_TAB_WEBKIT, SHIFT_TAB_CODE_ONLY, SHIFT_TAB_KEYCODE_ONLY]) {
      expect(press(shiftTab).defaultPrevented).toBe(true);
      expect(focused()).toBe(last);
      press(TAB);
      expect(focused()).toBe(first);
    }
    // From the page behind (a press on the backdrop), Shift+Tab comes back in at the last place.
    outside.focus();
    press(SHIFT_TAB_WEBKIT, false, outside);
    expect(focused()).toBe(last);
    // Closed, the focus is back where it was before the dialog opened.
    act(() => mount.root.render(<></>));
    expect(focused()).toBe('behind');
  });

  it('a dialog over another holds the keys until it closes', () => {
    function Both({ guide }: { guide: boolean }) {
      return (
        <>
          <UpdateDialog manifest={manifest} onClose={() => {}} />
          {guide && <PriceGuideDialog onClose={() => {}} />}
        </>
      );
    }
    act(() => mount.root.render(<Both guide />));
    expect(focused()).toBe('关闭价格说明');
    press(SHIFT_TAB_WEBKIT);
    expect(focused()).toBe('我知道了');
    act(() => mount.root.render(<Both guide={false} />));
    expect(focused()).toBe('关闭');
    press(TAB);
    expect(focused()).toBe('稍后再说');
  });
});
