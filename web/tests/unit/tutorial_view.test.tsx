// The tutorial view's editor against the page's real local storage (jsdom keeps its quota).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { reactMount } from './react_mount';
import { TutorialView } from '../../src/main/tutorial/TutorialView';
import { LOCAL_ARTICLES_KEY } from '../../src/main/tutorial/tutorial_library';

const SAVE_FAILED = '保存失败：本机存储空间不足，请删除部分图片后重试';
const ARTICLES = [
  { id: 'a', category: '开始使用', section: '', title: '认识 Corvane', markdown: '# 认识 Corvane', order: 1 },
  { id: 'b', category: '开始使用', section: '', title: '安装 Node.js', markdown: '# 安装', order: 2 },
];

// Megabytes of text through the editor: a generous guard against a hang, not a speed check.
describe('saving a tutorial edit', { timeout: 30_000 }, () => {
  const mount = reactMount();
  beforeEach(() => {
    localStorage.clear();
    vi.stubGlobal('fetch', async () => new Response(JSON.stringify({ articles: ARTICLES }), { status: 200 }));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  const q = <T extends Element>(selector: string) => mount.host.querySelector<T>(selector);
  const button = (name: string) =>
    Array.from(mount.host.querySelectorAll('button')).find((b) => b.textContent?.trim() === name) ?? null;
  const click = (name: string) =>
    act(() => {
      const target = button(name);
      if (!target) throw new Error(`no button ${name}`);
      target.click();
    });
  const type = (field: HTMLTextAreaElement, value: string) =>
    act(() => {
      // React tracks the value it set; the native setter makes the change one it notices.
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });

  async function openEditor() {
    await act(async () => mount.root.render(<TutorialView apiBase="https://tutorials.test/" />));
    await vi.waitFor(() => expect(q('.tutorial-paper[aria-busy="false"] h1')?.textContent).toBe('认识 Corvane'));
    await click('编辑这篇');
    const field = q<HTMLTextAreaElement>('textarea');
    if (!field) throw new Error('no editor');
    return field;
  }

  it('a text past the storage quota says so and keeps the editor open with the text', async () => {
    localStorage.setItem(LOCAL_ARTICLES_KEY, JSON.stringify({ b: '我的旧版本' }));
    const before = localStorage.getItem(LOCAL_ARTICLES_KEY);
    const field = await openEditor();
    // A photo pasted as PNG text: several megabytes, past the 5,000,000 units the page may keep.
    const huge = `# 认识 Corvane\n\n![教程截图](data:image/png;base64,${'A'.repeat(5_200_000)})\n`;
    await type(field, huge);
    await click('保存');

    expect(q('[role="alert"]')?.textContent).toBe(SAVE_FAILED);
    expect(q<HTMLTextAreaElement>('textarea')?.value).toBe(huge);
    expect(button('保存')).not.toBeNull();
    expect(q('[role="status"]')).toBeNull();
    expect(localStorage.getItem(LOCAL_ARTICLES_KEY)).toBe(before);
    expect(mount.host.querySelector('.tutorial-mine')?.closest('button')?.textContent).toContain('安装 Node.js');

    // A smaller text then saves, and the failure goes with the editor.
    await type(field, '# 短一些');
    await click('保存');
    expect(q('[role="alert"]')).toBeNull();
    expect(q('textarea')).toBeNull();
    expect(q('[role="status"]')?.textContent).toBe('已保存到这台电脑');
    expect(JSON.parse(localStorage.getItem(LOCAL_ARTICLES_KEY)!)).toEqual({ b: '我的旧版本', a: '# 短一些' });
  });

  it.each([
    ['取消', () => click('取消')],
    ['choosing another article', () => click('安装 Node.js')],
  ])('the failure is gone after %s', async (_what, leave) => {
    const field = await openEditor();
    await type(field, 'x'.repeat(5_100_000));
    await click('保存');
    expect(q('[role="alert"]')?.textContent).toBe(SAVE_FAILED);
    await leave();
    await click('编辑这篇');
    expect(q('[role="alert"]')).toBeNull();
    expect(localStorage.getItem(LOCAL_ARTICLES_KEY)).toBeNull();
  });
});
