import { describe, expect, it } from 'vitest';
import { applyFontLevel, applyStoredAppearance } from '../../src/main/appearance/appearance';

const fresh = () => document.createElement('html');

describe('stored appearance', () => {
  it.each([
    [{ 'corvane-accent': 'green', 'corvane-background': 'dark', 'corvane-font-level': '6' }, ['glacier', 'white', '3']],
    [{ 'corvane-accent': 'violet', 'corvane-background': 'mist', 'corvane-font-level': '5' }, ['violet', 'mist', '5']],
    [{}, ['glacier', 'white', '3']],
  ])('%o', async (stored, want) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    const root = fresh();
    await applyStoredAppearance(null, localStorage, root);
    expect([root.dataset.accent, root.dataset.background, root.dataset.font, root.dataset.fontEngine]).toEqual([...want, 'css']);
  });
});

describe('font level', () => {
  it('zooms the web view by the level factor', async () => {
    const zooms: number[] = [];
    const root = fresh();
    await applyFontLevel('4', async (f) => zooms.push(f), root);
    expect(zooms).toEqual([1.12]);
    expect(root.dataset.fontEngine).toBe('native');
    expect(root.style.getPropertyValue('--font-zoom')).toBe('1.12');
  });

  it('falls back to the style sheet when the web view refuses', async () => {
    const root = fresh();
    await applyFontLevel('5', () => Promise.reject('denied'), root);
    expect(root.dataset.fontEngine).toBe('css');
    expect(root.dataset.font).toBe('5');
  });
});
