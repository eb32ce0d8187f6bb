import { describe, expect, it } from 'vitest';
import { webFontsWanted } from '../../src/main/web_fonts';

describe('web fonts', () => {
  it.each([
    ['a user run', {}, false, true],
    ['automation', {}, true, false],
    ['a test run of the program', { __CORVANE_NO_WEB_FONTS__: true }, false, false],
  ])('%s', (_n, extra, webdriver, want) => {
    const win = { ...extra, navigator: { webdriver } } as unknown as Window;
    expect(webFontsWanted(win)).toBe(want);
  });
});
