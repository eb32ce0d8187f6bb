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

export const TEST_STORAGE_HOST = "storage.example.test";

export function buildArguments(out, imageBaseUrl, relayHost) {
  return [path.join(payloads, "build.mjs"), "--out", out, "--image-base-url", imageBaseUrl,
    "--relay-host", relayHost, "--storage-host", TEST_STORAGE_HOST];
}

// Answers the folder holding the built zips and manifests for this image base URL and relay
// host (the Pellow relay's API host known to the video server).
export function buildPackages(imageBaseUrl, relayHost = "localhost") {
  const id = `${imageBaseUrl} ${relayHost}`;
  if (built.has(id)) return built.get(id);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-payloads-"));
  execFileSync(process.execPath, buildArguments(out, imageBaseUrl, relayHost));
  built.set(id, out);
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
