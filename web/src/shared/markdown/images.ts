// Pictures pasted into a tutorial: made smaller (never larger) and embedded as a data URL.

/** Longest side of an embedded picture, in pixels. */
export const MAX_IMAGE_SIDE = 1600;
const WEBP_QUALITY = 0.82;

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

/**
 * The picture as a WebP data URL (where the web view can encode WebP; otherwise the format it
 * falls back to); the empty text for no file or a file that is not a picture.
 */
export async function imageToWebpDataUrl(file: File | Blob | null | undefined): Promise<string> {
  if (!file || !file.type.startsWith('image/')) return '';
  const original = await readAsDataUrl(file);
  const image = await decode(original);
  const size = scaledSize(image.naturalWidth || image.width, image.naturalHeight || image.height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  canvas.getContext('2d')?.drawImage(image, 0, 0, size.width, size.height);
  const exported = canvas.toDataURL('image/webp', WEBP_QUALITY);
  return exported && exported !== 'data:,' ? exported : original;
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
