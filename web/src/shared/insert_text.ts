// Inserting text where the cursor stands in a text field (replacing its selection).

export interface Inserted {
  text: string;
  cursor: number;
}

/** The field's text with `insert` at its selection; without a field the insert goes to the end. */
export function insertAtCursor(field: HTMLTextAreaElement | HTMLInputElement | null | undefined, text: string, insert: string): Inserted {
  const start = field && typeof field.selectionStart === 'number' ? Math.min(field.selectionStart, text.length) : text.length;
  const end = field && typeof field.selectionEnd === 'number' ? Math.min(Math.max(field.selectionEnd, start), text.length) : start;
  return { text: text.slice(0, start) + insert + text.slice(end), cursor: start + insert.length };
}
