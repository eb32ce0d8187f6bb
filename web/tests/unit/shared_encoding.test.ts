import { describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../../src/shared/base64';
import { dataUrlOf, safeMediaType } from '../../src/shared/media_type';

describe('Base64 in slices', () => {
  it.each([0, 1, 32767, 32768, 32769, 100000])('%i bytes give the same text as one pass', (size) => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 7919 + (i >> 8)) & 0xff;
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});

describe('media types of file links', () => {
  it.each([
    ['image/png', 'image/png'],
    [' text/plain;charset=utf-8 ', 'text/plain;charset=utf-8'],
    ['application/vnd.ms-excel', 'application/vnd.ms-excel'],
    ['application/x-7z_compressed+zip', 'application/x-7z_compressed+zip'],
    ['', 'application/octet-stream'],
    [null, 'application/octet-stream'],
    ['text/html,<b>x</b>', 'application/octet-stream'],
    ['text/html;base64', 'application/octet-stream'],
    ['text/plain; charset=utf-8', 'application/octet-stream'],
    ['image/svg+xml;a="b"', 'application/octet-stream'],
    ['text', 'application/octet-stream'],
  ])('%j gives %s', (mime, want) => {
    expect(safeMediaType(mime)).toBe(want);
  });

  it('the data never moves out of the payload', () => {
    expect(dataUrlOf('text/html,<b>x</b>', 'QUJD')).toBe('data:application/octet-stream;base64,QUJD');
  });
});
