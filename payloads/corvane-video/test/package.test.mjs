// The video package build: deterministic bytes, exactly seven files, a manifest that describes
// them, and the relay host of the build inside the server.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { TEST_STORAGE_HOST, buildArguments, readZip } from "../../test-support/package.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

test("two builds give identical video packages whose Release manifest describes them", () => {
  const outs = [0, 1].map(() => {
    const out = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-build-"));
    execFileSync(process.execPath, buildArguments(out, "http://localhost:9/v1", "relay.example.test"));
    return out;
  });
  try {
    const [a, b] = outs.map((out) => fs.readFileSync(path.join(out, "corvane-video.zip")));
    assert.ok(a.equals(b));
    const text = fs.readFileSync(path.join(outs[0], "corvane-video.json"), "utf8");
    assert.equal(text, fs.readFileSync(path.join(outs[1], "corvane-video.json"), "utf8"));
    const manifest = JSON.parse(text);
    assert.equal(text, JSON.stringify(manifest, null, 2));
    assert.deepEqual(Object.keys(manifest), ["id", "version", "sha256", "downloadUrl", "files"]);
    assert.equal(manifest.id, "corvane-video");
    assert.equal(manifest.version, "0.3.2");
    assert.equal(manifest.sha256, sha256(a));
    assert.equal(manifest.downloadUrl, `https://${TEST_STORAGE_HOST}/%E7%8E%AF%E5%A2%83/corvane-video-0.3.2.zip`);

    const entries = readZip(a);
    const names = ["LICENSE-MCP.txt", "LICENSE-ZOD.txt", "NOTICE.txt", "dist/check.mjs", "dist/index.js", "fixtures/demo.mp4", "package.json"];
    assert.deepEqual([...entries.keys()], names);
    assert.deepEqual(Object.keys(manifest.files), names);
    for (const [name, data] of entries) assert.equal(manifest.files[name], sha256(data), name);
    assert.deepEqual(JSON.parse(entries.get("package.json")), {
      name: "corvane-video-mcp", version: "0.3.2", private: true, type: "module", engines: { node: ">=22" },
    });
    assert.ok(entries.get("fixtures/demo.mp4").equals(fs.readFileSync(path.join(here, "../fixtures/demo.mp4"))));
    assert.match(entries.get("NOTICE.txt").toString(), /- ajv /);
    const server = entries.get("dist/index.js").toString();
    assert.match(server, /relay\.example\.test/);
    assert.doesNotMatch(server, /__CORVANE_RELAY_HOST__/);
    // Nothing outside the bundle is imported at run time.
    assert.doesNotMatch(server, /from\s*"(?!node:)[^"]+"/);
  } finally {
    for (const out of outs) fs.rmSync(out, { recursive: true, force: true });
  }
});
