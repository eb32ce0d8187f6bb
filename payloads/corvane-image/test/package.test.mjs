// The package build: deterministic bytes, exactly five files, digests that match.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { buildArguments, readZip } from "../../test-support/package.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

test("two builds give identical packages whose manifest describes them", () => {
  const outs = [0, 1].map(() => {
    const out = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-build-"));
    execFileSync(process.execPath, buildArguments(out, "http://localhost:9/v1", "localhost"));
    return out;
  });
  try {
    const [a, b] = outs.map((out) => fs.readFileSync(path.join(out, "corvane-image.zip")));
    assert.ok(a.equals(b));
    assert.equal(fs.readFileSync(path.join(outs[0], "corvane-image.json"), "utf8"), fs.readFileSync(path.join(outs[1], "corvane-image.json"), "utf8"));
    const manifest = JSON.parse(fs.readFileSync(path.join(outs[0], "corvane-image.json"), "utf8"));
    assert.deepEqual(Object.keys(manifest), ["id", "version", "sha256", "files"]);
    assert.equal(manifest.id, "corvane-image");
    assert.equal(manifest.version, "0.1.1");
    assert.equal(manifest.sha256, sha256(a));
    const entries = readZip(a);
    assert.deepEqual([...entries.keys()], ["LICENSE-MCP.txt", "LICENSE-ZOD.txt", "NOTICE.txt", "dist/index.js", "package.json"]);
    for (const [name, data] of entries) assert.equal(manifest.files[name], sha256(data), name);
    assert.deepEqual(JSON.parse(entries.get("package.json")), {
      name: "corvane-image-mcp-server", version: "0.1.1", private: true, type: "module", engines: { node: ">=22" },
    });
    const notice = entries.get("NOTICE.txt").toString();
    for (const name of ["ajv", "zod-to-json-schema"]) assert.match(notice, new RegExp(`- ${name} `));
    assert.match(entries.get("dist/index.js").toString(), /http:\/\/localhost:9\/v1/);
  } finally {
    for (const out of outs) fs.rmSync(out, { recursive: true, force: true });
  }
});
