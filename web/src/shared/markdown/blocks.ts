// Block structure of the tutorial Markdown: a small, fixed dialect. At each line the first
// rule that matches decides; nothing is ever read as HTML.

export type MarkdownBlock =
  | { kind: 'code'; language: string; code: string }
  | { kind: 'heading'; level: number; text: string }
  | { kind: 'table'; header: string[]; rows: string[][] }
  | { kind: 'quote'; text: string }
  | { kind: 'list'; ordered: boolean; items: string[] }
  | { kind: 'rule' }
  | { kind: 'paragraph'; text: string };

const FENCE = /^```/;
const HEADING = /^(#{1,6})\s+(\S.*)$/
const TABLE_SEPARATOR = /^\s*\|?\s*:?-{3,}/;
const QUOTE = /^\s*>/;
const UNORDERED_ITEM = /^\s*[-+*]\s+(.*)$/;
const ORDERED_ITEM = /^\s*\d+[.)]\s+(.*)$/;
const RULE = /^\s*([-*_])(?:\s*\1){2,}\s*$/;

const isBlank = (line: string) => line.trim() === '';
const isFence = (line: string) => FENCE.test(line.trim());

function tableCells(line: string): string[] {
  let inner = line.trim();
  if (inner.startsWith('|')) inner = inner.slice(1);
  if (inner.endsWith('|')) inner = inner.slice(0, -1);
  return inner.split('|').map((cell) => cell.trim());
}

function listItem(line: string): { ordered: boolean; text: string } | null {
  const unordered = UNORDERED_ITEM.exec(line);
  if (unordered) return { ordered: false, text: unordered[1] };
  const ordered = ORDERED_ITEM.exec(line);
  if (ordered) return { ordered: true, text: ordered[1] };
  return null;
}

/** A line that ends a running paragraph. */
const startsBlock = (line: string) =>
  HEADING.test(line) || FENCE.test(line) || QUOTE.test(line) || listItem(line) !== null;

export function parseBlocks(source: string): MarkdownBlock[] {
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const blocks: MarkdownBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (isBlank(line)) {
      i++;
      continue;
    }
    if (isFence(line)) {
      const language = line.trim().slice(3).trim();
      const code: string[] = [];
      i++;
      while (i < lines.length && !isFence(lines[i])) code.push(lines[i++]);
      i++; // the closing fence, or past the end
      blocks.push({ kind: 'code', language, code: code.join('\n') });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: 'heading', level: heading[1].length, text: heading[2] });
      i++;
      continue;
    }
    if (line.includes('|') && i + 1 < lines.length && TABLE_SEPARATOR.test(lines[i + 1])) {
      const header = tableCells(line);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i].includes('|') && !isBlank(lines[i])) {
        const cells = tableCells(lines[i++]);
        rows.push(header.map((_, c) => cells[c] ?? ''));
      }
      blocks.push({ kind: 'table', header, rows });
      continue;
    }
    if (QUOTE.test(line)) {
      const parts: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i])) parts.push(lines[i++].replace(/^\s*> ?/, ''));
      blocks.push({ kind: 'quote', text: parts.join(' ') });
      continue;
    }
    const first = listItem(line);
    if (first) {
      const items: string[] = [];
      let item: { ordered: boolean; text: string } | null = first;
      while (item && item.ordered === first.ordered) {
        items.push(item.text);
        i++;
        item = i < lines.length ? listItem(lines[i]) : null;
      }
      blocks.push({ kind: 'list', ordered: first.ordered, items });
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ kind: 'rule' });
      i++;
      continue;
    }
    const text = [line.trim()];
    i++;
    while (i < lines.length && !isBlank(lines[i]) && !startsBlock(lines[i])) text.push(lines[i++].trim());
    blocks.push({ kind: 'paragraph', text: text.join(' ') });
  }
  return blocks;
}
