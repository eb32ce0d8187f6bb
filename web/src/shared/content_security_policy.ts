// The Content-Security-Policy of the embedded pages, written into each built page as a meta
// element. Scripts and styles come only from the program's own origin (no inline script, no
// eval); no frames, no plugins, no <base>. Pictures may come from anywhere on the web (tutorial
// articles show outside pictures; chat files are data: addresses). The main page talks to the
// maker's service at its stored base (any HTTPS address) or the development service; the
// operator console talks to whatever service address its operator sets.

export type PageName = 'main' | 'admin';

/** The development service a page served from the loopback address talks to (hosts.ts). */
const DEV_SERVICE = 'http://127.0.0.1:8787';

/** The public web-font service of the main page's three fonts (main/web_fonts.ts). */
const FONT_STYLES = 'https://fonts.googleapis.com';
const FONT_FILES = 'https://fonts.gstatic.com';

export function contentSecurityPolicy(page: PageName): string {
  const directives: [string, string][] = [
    ['default-src', "'self'"],
    ['script-src', "'self'"],
    ['style-src', page === 'main' ? `'self' ${FONT_STYLES}` : "'self'"],
    ['font-src', page === 'main' ? `'self' ${FONT_FILES}` : "'self'"],
    ['img-src', "'self' data: blob: http: https:"],
    ['connect-src', page === 'main' ? `'self' https: ${DEV_SERVICE}` : "'self' http: https:"],
    ['frame-src', "'none'"],
    ['child-src', "'none'"],
    ['object-src', "'none'"],
    ['base-uri', "'none'"],
  ];
  return directives.map(([name, value]) => `${name} ${value}`).join('; ');
}

/** The page's HTML with the policy right after its charset declaration. */
export function withContentSecurityPolicy(html: string, page: PageName): string {
  const charset = /<meta charset="UTF-8"\s*\/?>/i;
  if (!charset.test(html)) throw new Error('page without <meta charset="UTF-8">: cannot place its policy');
  const meta = `<meta http-equiv="Content-Security-Policy" content="${contentSecurityPolicy(page)}" />`;
  return html.replace(charset, (m) => `${m}\n    ${meta}`);
}
