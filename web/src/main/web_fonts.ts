// The three web fonts come from a public web-font service. A page driven by automation (tests)
// never asks for them; without network the local font stacks take over.
export const WEB_FONTS_URL =
  'https://fonts.googleapis.com/css2?family=DM+Mono:wght@400;500&family=Manrope:wght@400;600;700&family=Playfair+Display:ital,wght@0,600;1,600&display=swap';

export function loadWebFonts(doc: Document): void {
  if (typeof navigator !== 'undefined' && navigator.webdriver) return;
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.href = WEB_FONTS_URL;
  doc.head.appendChild(link);
}
