// The one reading of a failure (a rejection's text, an Error, an answer with a message) as
// the text a screen shows.

/**
 * The failure's text: a text itself, else its `message` when that is text. Without a
 * fallback anything else reads as `String(failure)`; with one, anything else, and an empty
 * text, reads as the fallback.
 */
export function failureText(failure: unknown, fallback?: string): string {
  let text: string | undefined;
  if (typeof failure === 'string') text = failure;
  else if (failure && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string') {
    text = (failure as { message: string }).message;
  }
  if (fallback === undefined) return text ?? String(failure);
  return text ? text : fallback;
}
