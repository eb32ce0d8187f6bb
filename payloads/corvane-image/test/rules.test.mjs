// The image server's rules without a client: addresses, image data, settings, saving.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { decodeBase64Image, detectImageType } from "../src/assets.js";
import { isPublicAddress, downloadImage, resolver } from "../src/network.js";
import { parseBaseUrl } from "../src/settings.js";
import { fileSystem, providerDigest, referencePath, retryDownload, writeRecord } from "../src/jobs.js";
import { PNG } from "../../test-support/service.mjs";

test("public address table", () => {
  const cases = {
    "8.8.8.8": true, "0.1.2.3": false, "10.0.0.5": false, "127.0.0.1": false, "224.0.0.1": false, "169.254.1.1": false,
    "172.16.0.1": false, "172.32.0.1": true, "192.0.2.1": false, "192.2.0.1": false, "192.168.1.2": false,
    "100.64.0.1": false, "100.128.0.1": true, "198.18.0.1": false, "198.51.100.1": false, "203.0.113.1": false,
    "2606:4700::1": true, "2001:db8::1": false, "2001:0:1::1": false, "2002:abcd::1": false, "::ffff:8.8.8.8": false,
    "fe80::1": false, "::1": false, "3fff::1": true,
  };
  for (const [address, expected] of Object.entries(cases)) assert.equal(isPublicAddress(address), expected, address);
});

test("a host resolving to a private address is refused without a request", async () => {
  const saved = resolver.lookupAll;
  resolver.lookupAll = async () => [{ address: "10.0.0.5", family: 4 }];
  let sent = false;
  try {
    await assert.rejects(
      downloadImage({ baseUrl: "https://api.test/v1" }, "https://images.test/cat.png", undefined, () => { sent = true; }),
      { message: "上游图片地址指向非公开网络，已拒绝下载；无需重新生成。" },
    );
    await assert.rejects(downloadImage({ baseUrl: "https://api.test/v1" }, "https://u:p@images.test/c.png", undefined, () => {}), {
      message: "上游图片下载地址需要 HTTPS 且不能包含登录凭据。",
    });
  } finally {
    resolver.lookupAll = saved;
  }
  assert.equal(sent, false);
});

test("Base64 and data URLs", () => {
  const b64 = PNG.toString("base64");
  assert.deepEqual(decodeBase64Image(b64), PNG);
  assert.deepEqual(decodeBase64Image(`data:image/PNG;base64,${b64}`), PNG);
  const wrapped = b64.replace(/(.{76})/g, "$1\n");
  assert.deepEqual(decodeBase64Image(wrapped), PNG);
  assert.throws(() => decodeBase64Image(`data:image/gif;base64,${b64}`), { message: "上游图片 Data URL 格式不受支持。" });
  assert.throws(() => decodeBase64Image(""), { message: "上游图片 Base64 为空、格式无效或超过大小限制。" });
  assert.throws(() => decodeBase64Image("ab=c"), { message: "上游图片 Base64 为空、格式无效或超过大小限制。" });
  assert.throws(() => decodeBase64Image("QUJD"), { message: "文件不是有效的 PNG、JPEG 或 WebP 图片。" });
  const noIhdr = Buffer.from(PNG);
  noIhdr.write("XXXX", 12, "latin1");
  assert.equal(detectImageType(noIhdr), null);
  assert.equal(detectImageType(Buffer.from([0xff, 0xd8, 0xff, 0xe0])).extension, "jpg");
  assert.equal(detectImageType(Buffer.from("RIFF\0\0\0\0WEBPVP8 ", "latin1")).extension, "webp");
});

test("base URL rules", () => {
  assert.equal(parseBaseUrl("https://api.test"), "https://api.test/v1");
  assert.equal(parseBaseUrl("https://api.test/v1/"), "https://api.test/v1");
  assert.equal(parseBaseUrl("http://localhost:8080/"), "http://localhost:8080/v1");
  for (const bad of ["https://api.test/v1?", "https://api.test/v1#", "http://api.test/v1", "https://u@api.test/v1"]) {
    assert.throws(() => parseBaseUrl(bad), { message: "API 地址需要 HTTPS，本机代理可用 HTTP；地址不能包含密钥或查询参数。" }, bad);
  }
});

test("reference file URLs become local paths by the platform's rules", () => {
  const invalid = "参考图片路径无效。";
  // [reference, Windows rules, path or the refusal]
  const cases = [
    ["file:///C:/Users/me/a%20b.png", true, "C:\\Users\\me\\a b.png"],
    ["file://server/share/x.png", true, "\\\\server\\share\\x.png"],
    ["file:///C:/%E5%8F%82%E8%80%83/%E5%9B%BE.png", true, "C:\\参考\\图.png"],
    ["file:///x.png", true, invalid],
    ["file:///C:/a%5Cb.png", true, invalid],
    ["file:///tmp/a%20b.png", false, "/tmp/a b.png"],
    ["file://localhost/tmp/%E5%9B%BE.png", false, "/tmp/图.png"],
    ["file://server/share/x.png", false, invalid],
    ["file:///tmp/a%2Fb.png", false, invalid],
    ["file:///tmp/a%00b.png", false, invalid],
    ["file://[", false, invalid],
  ];
  for (const [reference, windows, expected] of cases) {
    if (expected === invalid) {
      assert.throws(() => referencePath(reference, "/project", windows), { message: invalid }, reference);
    } else {
      assert.equal(referencePath(reference, "/project", windows), expected, reference);
    }
  }
  assert.equal(referencePath("refs/a.png", "/project", false), path.resolve("/project", "refs/a.png"));
});

test("without hard links the image is copied, and an existing different file is kept", async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-image-save-"));
  const project = fs.realpathSync(root);
  const stateDir = path.join(project, "tasks");
  const settings = { baseUrl: "https://api.test/v1", key: "k", model: "m" };
  const record = {
    schema_version: 2, id: "req-no-links", fingerprint: "f", provider: providerDigest(settings), model: "m",
    status: "ready", created_at: new Date().toISOString(), output: { directory: path.join(project, "images"), source: "cwd" },
    date: ["2026", "01", "02"], assets: [{ b64_json: PNG.toString("base64") }],
  };
  fs.mkdirSync(stateDir, { recursive: true });
  writeRecord(stateDir, record);
  const saved = fileSystem.link;
  fileSystem.link = () => { throw Object.assign(new Error("no links"), { code: "EPERM" }); };
  try {
    const view = await retryDownload({ settings, stateDir }, "req-no-links");
    assert.equal(view.status, "succeeded");
    const target = path.join(project, "images", "2026", "01", "02", "req-no-links-1.png");
    assert.deepEqual(fs.readFileSync(target), PNG);
    assert.deepEqual(fs.readdirSync(path.dirname(target)), ["req-no-links-1.png"]);

    writeRecord(stateDir, { ...record, id: "req-different" });
    fs.writeFileSync(path.join(path.dirname(target), "req-different-1.png"), "other");
    const clash = await retryDownload({ settings, stateDir }, "req-different");
    assert.equal(clash.status, "download_failed");
    assert.equal(clash.message, "同名图片已存在且内容不同，未覆盖原文件。");
    assert.equal(fs.readFileSync(path.join(path.dirname(target), "req-different-1.png"), "utf8"), "other");
    const other = await retryDownload({ settings: { ...settings, key: "changed" }, stateDir }, "req-no-links").catch((e) => e);
    assert.equal(other.message, "任务属于另一份供应商配置，请用创建时的地址和令牌查询；默认模型可以不同，不会重新提交。");
  } finally {
    fileSystem.link = saved;
    fs.rmSync(root, { recursive: true, force: true });
  }
});
