// Builds the server packages into a temporary folder and unpacks one, as Corvane does.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";

const payloads = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const built = new Map();

// Reads a zip's entries (name → bytes) from its central directory.
export function readZip(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries = new Map();
  for (let i = 0; i < count; i += 1) {
    const method = bytes.readUInt16LE(at + 10);
    const size = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extra = bytes.readUInt16LE(at + 30);
    const comment = bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString("utf8");
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const raw = bytes.subarray(start, start + size);
    entries.set(name, method === 8 ? zlib.inflateRawSync(raw) : Buffer.from(raw));
    at += 46 + nameLength + extra + comment;
  }
  return entries;
}

// Answers the folder holding the built zips and manifests for this base URL.
export function buildPackages(imageBaseUrl) {
  if (built.has(imageBaseUrl)) return built.get(imageBaseUrl);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-payloads-"));
  execFileSync(process.execPath, [path.join(payloads, "build.mjs"), "--out", out, "--image-base-url", imageBaseUrl]);
  built.set(imageBaseUrl, out);
  return out;
}

// Unpacks a package into <parent>/<name> and answers that folder.
export function unpack(zipFile, folder) {
  for (const [name, data] of readZip(fs.readFileSync(zipFile))) {
    const target = path.join(folder, name);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, data);
  }
  return folder;
}
