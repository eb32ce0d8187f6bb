// Pasted pictures: made no larger than 1600 pixels on the longer side and exported as WebP.

const MAX_SIDE = 1600;
const QUALITY = 0.82;

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error('图片读取失败'));
    reader.readAsDataURL(file);
  });
}

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('图片格式无法识别'));
    img.src = url;
  });
}

/** The target size: scaled down (never up) so the longer side is at most 1600, at least 1 each. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const s = Math.min(1, MAX_SIDE / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * s)), height: Math.max(1, Math.round(height * s)) };
}

/** The image as a WebP data URL; the empty text for no file or a file that is not an image. */
export async function imageToWebpDataUrl(file: File | Blob | null | undefined): Promise<string> {
  if (!file || !file.type.startsWith('image/')) return '';
  const original = await readAsDataUrl(file);
  const img = await decode(original);
  const size = scaledSize(img.naturalWidth || img.width, img.naturalHeight || img.height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return original;
  ctx.drawImage(img, 0, 0, size.width, size.height);
  const out = canvas.toDataURL('image/webp', QUALITY);
  return out && out !== 'data:,' ? out : original;
}

/** A line feed, the Markdown image of the file under `alt`, and a line feed. */
export async function imageSnippet(file: File | Blob, alt = '教程截图'): Promise<string> {
  return `\n![${alt}](${await imageToWebpDataUrl(file)})\n`;
}
