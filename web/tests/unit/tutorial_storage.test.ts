// The tutorial's own versions in a storage that counts as WebKit's does: bytes, one for each
// character of a text that is all Latin-1, two for each character of any other text, keys
// included, against a quota of 5,000,000 bytes.
import { describe, expect, it } from 'vitest';
import { LOCAL_ARTICLES_KEY, ROOM_FOR_OTHERS, storeLocalEdits, storedBytes } from '../../src/main/tutorial/tutorial_library';

const QUOTA = 5_000_000;

class WebKitCountingStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  used(): number {
    let bytes = 0;
    for (const [k, v] of this.items) bytes += storedBytes(k) + storedBytes(v);
    return bytes;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    const old = this.items.get(key);
    const after = this.used() - (old === undefined ? 0 : storedBytes(key) + storedBytes(old)) + storedBytes(key) + storedBytes(value);
    if (after > QUOTA) throw new DOMException('full', 'QuotaExceededError');
    this.items.set(key, value);
  }
}

const article = (body: string) => ({ fallback: body });

describe('a tutorial save judged by the bytes the storage counts', () => {
  it('counts one byte a character for Latin-1 text and two for any other', () => {
    expect(storedBytes('abc\u00ff')).toBe(4);
    expect(storedBytes('abc图')).toBe(8);
    expect(storedBytes('')).toBe(0);
  });

  // A stored ASCII text of 2,450,000 characters; each edit keeps its length.
  const stored = 'A'.repeat(2_450_000);
  const cases: { name: string; edit: string; taken: boolean }[] = [
    { name: 'one Chinese character in place of a letter (twice the bytes, too little left)', edit: `图${stored.slice(1)}`, taken: false },
    { name: 'a Latin-1 letter in place of another', edit: `é${stored.slice(1)}`, taken: true },
    { name: 'shorter by half, with a Chinese character (no more bytes than before)', edit: `图${stored.slice(1_225_001)}`, taken: true },
  ];
  it.each(cases)('$name: taken $taken', ({ edit, taken }) => {
    const storage = new WebKitCountingStorage();
    storeLocalEdits(article(stored), storage);
    const before = storage.getItem(LOCAL_ARTICLES_KEY);
    if (taken) {
      storeLocalEdits(article(edit), storage);
      expect(storage.getItem(LOCAL_ARTICLES_KEY)).toBe(JSON.stringify(article(edit)));
    } else {
      expect(() => storeLocalEdits(article(edit), storage)).toThrow();
      expect(storage.getItem(LOCAL_ARTICLES_KEY)).toBe(before);
      // The other screens keep their room.
      expect(QUOTA - storage.used()).toBeGreaterThanOrEqual(2 * ROOM_FOR_OTHERS);
    }
  });
});
