// Media types that a page puts into data: URLs it builds from outside text.

const TOKEN = '[A-Za-z0-9.+\\-_]+';
const MEDIA_TYPE = new RegExp(`^${TOKEN}/${TOKEN}(?:;${TOKEN}=${TOKEN})*$`);

/** The type itself when it is a plain `type/subtype[;name=value…]`, else `application/octet-stream`. */
export function safeMediaType(mime: unknown): string {
  const value = typeof mime === 'string' ? mime.trim() : '';
  return MEDIA_TYPE.test(value) ? value : 'application/octet-stream';
}

/** A download link's address for Base64 file data of the given type. */
export const dataUrlOf = (mime: unknown, base64: string): string => `data:${safeMediaType(mime)};base64,${base64}`;
