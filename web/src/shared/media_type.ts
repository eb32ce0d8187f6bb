// A media type that is safe to place inside a data URL: `type/subtype` made of letters,
// digits and `.+-_`, with optional `;name=value` parameters of the same characters. Anything
// else (a comma, quotes, blanks, markup) could move where the data begins, so it becomes the
// generic binary type.
const TOKEN = '[A-Za-z0-9.+_-]+';
const SAFE = new RegExp(`^${TOKEN}/${TOKEN}(;${TOKEN}=${TOKEN})*$`);

export const FALLBACK_MEDIA_TYPE = 'application/octet-stream';

export function safeMediaType(mime: unknown): string {
  return typeof mime === 'string' && SAFE.test(mime) ? mime : FALLBACK_MEDIA_TYPE;
}

/** A download link's address for Base64 data of the given (untrusted) media type. */
export function dataUrl(mime: unknown, base64: unknown): string {
  return `data:${safeMediaType(mime)};base64,${typeof base64 === 'string' ? base64 : ''}`;
}
