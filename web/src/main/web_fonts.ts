// The three web fonts come from a public web-font service; without network the local font stacks
// take over. A page driven by automation, or one the program marks for a test run
// (window.__CORVANE_NO_WEB_FONTS__), never asks for them.
export const WEB_FONTS_URL =
  'https://fonts.googleapis.com/css2?family=DM+Mono:wght@400;500&family=Manrope:wght@400;600;700&family=Playfair+Display:ital,wght@0,600;1,600&display=swap';

export function webFontsWanted(win: Window): boolean {
  if ((win as unknown as { __CORVANE_NO_WEB_FONTS__?: boolean }).__CORVANE_NO_WEB_FONTS__ === true) return false;
  return !win.navigator?.webdriver;
}

export function loadWebFonts(doc: Document): void {
  const win = doc.defaultView;
  if (!win || !webFontsWanted(win)) return;
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.href = WEB_FONTS_URL;
  doc.head.appendChild(link);
}
