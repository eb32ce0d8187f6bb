// Standard Base64 of raw bytes. The bytes become a binary string in slices, so a large file
// never becomes one oversized argument list.

export const BASE64_SLICE = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += BASE64_SLICE) {
    binary += String.fromCharCode(...bytes.subarray(at, at + BASE64_SLICE));
  }
  return btoa(binary);
}
