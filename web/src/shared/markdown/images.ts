// Pictures pasted into a tutorial: made smaller (never larger) and embedded as a data URL.

/** Longest side of an embedded picture, in pixels. */
export const MAX_IMAGE_SIDE = 1600;
/** Quality of the lossy exports (WebP, and JPEG where the web view cannot encode WebP). */
const EXPORT_QUALITY = 0.82;

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error('图片读取失败'));
    reader.readAsDataURL(file);
  });
}

function decode(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('图片格式无法识别'));
    image.src = dataUrl;
  });
}

/** Size of a picture scaled down to at most `MAX_IMAGE_SIDE` on its longer side. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_IMAGE_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** True when any pixel of RGBA data is not fully opaque. */
export function hasTransparency(rgba: ArrayLike<number>): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return true;
  return false;
}

/**
 * The drawn picture as a data URL: WebP where the web view encodes it. A web view without a WebP
 * encoder answers with another type (PNG, several megabytes for a photo), so then an opaque
 * picture becomes a JPEG of the same quality and only a picture with transparency stays PNG.
 * The empty text when the canvas exports nothing.
 */
export function exportPicture(encode: (type: string, quality?: number) => string, transparent: () => boolean): string {
  const usable = (url: string) => (url && url !== 'data:,' ? url : '');
  const webp = usable(encode('image/webp', EXPORT_QUALITY));
  if (!webp || /^data:image\/webp[;,]/i.test(webp)) return webp;
  if (transparent()) return /^data:image\/png[;,]/i.test(webp) ? webp : usable(encode('image/png'));
  return usable(encode('image/jpeg', EXPORT_QUALITY)) || webp;
}

/**
 * The picture as a WebP data URL (where the web view cannot encode WebP, a JPEG, or a PNG when
 * it has transparency); the empty text for no file or a file that is not a picture.
 */
export async function imageToWebpDataUrl(file: File | Blob | null | undefined): Promise<string> {
  if (!file || !file.type.startsWith('image/')) return '';
  const original = await readAsDataUrl(file);
  const image = await decode(original);
  const size = scaledSize(image.naturalWidth || image.width, image.naturalHeight || image.height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  context?.drawImage(image, 0, 0, size.width, size.height);
  const exported = exportPicture(
    (type, quality) => canvas.toDataURL(type, quality),
    () => {
      try {
        return !context || hasTransparency(context.getImageData(0, 0, size.width, size.height).data);
      } catch {
        return true; // pixels that cannot be read keep the lossless format
      }
    },
  );
  return exported || original;
}

/** The Markdown line of an embedded picture. */
export const imageMarkdown = (dataUrl: string, alt = '教程截图'): string => `\n![${alt}](${dataUrl})\n`;

export async function imageSnippet(file: File | Blob | null | undefined, alt = '教程截图'): Promise<string> {
  return imageMarkdown(await imageToWebpDataUrl(file), alt);
}

interface TextField {
  selectionStart: number | null;
  selectionEnd: number | null;
}

/** The text with `insert` put over the field's selection (at the end without a field). */
export function insertAtCursor(
  field: TextField | null | undefined,
  text: string,
  insert: string,
): { text: string; cursor: number } {
  const clamp = (n: number | null | undefined, fallback: number) =>
    typeof n === 'number' && n >= 0 ? Math.min(n, text.length) : fallback;
  const start = field ? clamp(field.selectionStart, text.length) : text.length;
  const end = field ? Math.max(start, clamp(field.selectionEnd, start)) : text.length;
  return { text: text.slice(0, start) + insert + text.slice(end), cursor: start + insert.length };
}
