// Inline forms of the tutorial Markdown, tried in this order at each position: image, code,
// strong, emphasis, link. Targets pass through filters; everything else is plain text.

export type InlinePiece =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'strong'; text: string }
  | { kind: 'emphasis'; text: string }
  | { kind: 'image'; alt: string; src: string }
  | { kind: 'link'; label: string; href: string };

const FORMS = /!\[([^\]]*)\]\(([^)]*)\)|`([^`]+)`|\*\*(.+?)\*\*|\*([^*]+)\*|\[([^\]]+)\]\(([^)]*)\)/g;

const WEB_ADDRESS = /^https?:\/\//i;
const DATA_IMAGE = /^data:image\/(?:png|jpeg|webp|gif);base64,/i;

/** Links open only web addresses. */
export const isSafeLinkTarget = (target: string): boolean => WEB_ADDRESS.test(target);

/** Pictures come from the web or are embedded raster images (no SVG, no local files). */
export const isSafeImageTarget = (target: string): boolean => WEB_ADDRESS.test(target) || DATA_IMAGE.test(target);

/** Alternative text of a picture whose Markdown gives none. */
export const DEFAULT_IMAGE_ALT = '教程图片';

export function parseInline(source: string): InlinePiece[] {
  const pieces: InlinePiece[] = [];
  const text = (value: string) => {
    if (!value) return;
    const last = pieces[pieces.length - 1];
    if (last && last.kind === 'text') last.text += value;
    else pieces.push({ kind: 'text', text: value });
  };
  let at = 0;
  for (const m of source.matchAll(FORMS)) {
    text(source.slice(at, m.index));
    at = m.index + m[0].length;
    if (m[2] !== undefined) {
      const src = m[2].trim();
      if (isSafeImageTarget(src)) pieces.push({ kind: 'image', alt: m[1] || DEFAULT_IMAGE_ALT, src });
    } else if (m[3] !== undefined) pieces.push({ kind: 'code', text: m[3] });
    else if (m[4] !== undefined) pieces.push({ kind: 'strong', text: m[4] });
    else if (m[5] !== undefined) pieces.push({ kind: 'emphasis', text: m[5] });
    else {
      const href = m[7].trim();
      if (isSafeLinkTarget(href)) pieces.push({ kind: 'link', label: m[6], href });
      else text(m[6]);
    }
  }
  text(source.slice(at));
  return pieces;
}
