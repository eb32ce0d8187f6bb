// The video server's rules without a client: settings, relay answers, cleaning, saving.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";
import { loadSettings } from "../src/config.js";
import { cleanDetail, demoProvider, errorDetails, normalise } from "../src/provider.js";
import { createTask, downloadTask, fileSystem } from "../src/jobs.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const CLIP = fs.readFileSync(path.join(here, "../fixtures/demo.mp4"));
let home;
let version;

before(() => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-video-rules-"));
  version = path.join(home, "0.3.2");
  fs.mkdirSync(path.join(version, "fixtures"), { recursive: true });
  fs.writeFileSync(path.join(version, "fixtures", "demo.mp4"), CLIP);
});
after(() => fs.rmSync(home, { recursive: true, force: true }));

const RELAY = {
  CORVANE_VIDEO_MODE: "relay",
  CORVANE_VIDEO_API_FORMAT: "pellow-seedance",
  CORVANE_VIDEO_BASE_URL: "https://api.pellow.com/v1",
  CORVANE_VIDEO_API_KEY: "key-1",
  CORVANE_VIDEO_MODEL: "seedance-mini",
};

function configFile(name, value) {
  const file = path.join(home, name);
  fs.writeFileSync(file, typeof value === "string" ? value : JSON.stringify(value));
  return file;
}

describe("settings", () => {
  test("demo defaults from an empty environment", () => {
    const s = loadSettings([], {}, version);
    assert.equal(s.mode, "demo");
    assert.equal(s.stateDir, path.join(version, ".video-mcp"));
    assert.equal(s.outputDir, path.join(version, "outputs"));
    assert.deepEqual([s.models, s.supportedDurations, s.defaultDuration, s.aspectRatios], [["demo-video"], [5], 5, ["16:9"]]);
  });

  test("the Seedance relay environment on the Pellow host", () => {
    const s = loadSettings([], RELAY, version);
    assert.equal(s.stateDir, path.join(version, ".video-mcp-relay"));
    assert.equal(s.outputDir, undefined);
    assert.equal(s.relay.baseUrl, "https://api.pellow.com");
    assert.equal(s.relay.createPath, "/doubao/api/v3/contents/generations/tasks");
    assert.equal(s.relay.statusPath, "/doubao/api/v3/contents/generations/tasks/{id}");
    assert.equal(s.relay.pollIntervalMs, 15000);
    assert.deepEqual(s.aspectRatios, ["16:9", "9:16", "1:1"]);
    assert.equal(s.defaultDuration, 6);
    assert.equal(s.supportedDurations.length, 30);
    // Another host has no prefix unless one is given.
    const other = loadSettings([], { ...RELAY, CORVANE_VIDEO_BASE_URL: "https://relay.test/" }, version);
    assert.equal(other.relay.createPath, "/api/v3/contents/generations/tasks");
    const given = loadSettings([], { ...RELAY, CORVANE_VIDEO_BASE_URL: "https://relay.test", CORVANE_VIDEO_PATH_PREFIX: "/doubao" }, version);
    assert.equal(given.relay.createPath, "/doubao/api/v3/contents/generations/tasks");
  });

  test("the provider fingerprint follows key and address, not the Seedance alias", () => {
    const base = loadSettings([], RELAY, version).providerFingerprint;
    assert.equal(loadSettings([], { ...RELAY, CORVANE_VIDEO_API_FORMAT: "seedance" }, version).providerFingerprint, base);
    assert.notEqual(loadSettings([], { ...RELAY, CORVANE_VIDEO_API_KEY: "key-2" }, version).providerFingerprint, base);
    assert.notEqual(loadSettings([], { ...RELAY, CORVANE_VIDEO_BASE_URL: "https://relay.test/v1" }, version).providerFingerprint, base);
    assert.notEqual(loadSettings([], {}, version).providerFingerprint, base);
  });

  test("a settings file: relative folders from its folder, unknown relay keys dropped", () => {
    const file = configFile("relay.json", {
      mode: "relay",
      stateDir: "state",
      outputDir: " out ",
      models: ["m1", "m2"],
      durations: [8, 4],
      relay: { baseUrl: "http://127.0.0.1:9/api", apiKeyEnv: "MY_KEY", extra: true },
    });
    const s = loadSettings(["--config", file], { MY_KEY: "secret" }, version);
    assert.equal(s.stateDir, path.join(home, "state"));
    assert.equal(s.outputDir, path.join(home, "out"));
    assert.equal(s.relay.apiFormat, "json");
    assert.equal(s.relay.extra, undefined);
    assert.deepEqual([s.supportedDurations, s.defaultDuration], [[8, 4], 8]);
  });

  const refused = [
    ["other arguments", ["--verbose"], {}],
    ["--config without a file", ["--config"], {}],
    ["demo with a base URL", [], { CORVANE_VIDEO_BASE_URL: "https://relay.test" }],
    ["demo with a key", [], { CORVANE_VIDEO_API_KEY: "k" }],
    ["an empty mode", [], { CORVANE_VIDEO_MODE: "" }],
    ["demo with the Seedance format and no ratios", [], { CORVANE_VIDEO_API_FORMAT: "pellow-seedance" }],
    ["demo with another model", [], { CORVANE_VIDEO_MODEL: "other" }],
    ["relay without a model", [], { ...RELAY, CORVANE_VIDEO_MODEL: " " }],
    ["relay with an empty model item", [], { ...RELAY, CORVANE_VIDEO_MODEL: "a,,b" }],
    ["relay with a blank key", [], { ...RELAY, CORVANE_VIDEO_API_KEY: "  " }],
    ["relay over plain HTTP elsewhere", [], { ...RELAY, CORVANE_VIDEO_BASE_URL: "http://10.0.0.5/v1" }],
    ["relay with credentials", [], { ...RELAY, CORVANE_VIDEO_BASE_URL: "https://u:p@relay.test/v1" }],
    ["Seedance with another path", [], { ...RELAY, CORVANE_VIDEO_BASE_URL: "https://relay.test/v2" }],
    ["Seedance with a query", [], { ...RELAY, CORVANE_VIDEO_BASE_URL: "https://relay.test/v1?x=1" }],
    ["an empty output folder", [], { ...RELAY, CORVANE_VIDEO_OUTPUT_DIR: "" }],
    ["a duration of 31", [], { ...RELAY, CORVANE_VIDEO_DURATIONS: "5,31" }],
    ["an unknown ratio", [], { ...RELAY, CORVANE_VIDEO_ASPECT_RATIOS: "4:3" }],
    ["a prefix other than /doubao", [], { ...RELAY, CORVANE_VIDEO_PATH_PREFIX: "/v9" }],
    ["a download origin with a path", [], { ...RELAY, CORVANE_VIDEO_DOWNLOAD_ORIGINS: "https://cdn.test/videos" }],
    ["an unknown resolution", [], { ...RELAY, CORVANE_VIDEO_RESOLUTION: "4k" }],
  ];
  for (const [name, argv, env] of refused) {
    test(`refuses ${name}`, () => assert.throws(() => loadSettings(argv, env, version)));
  }

  const refusedFiles = [
    ["an unknown top-level key", { mode: "demo", colour: "red" }],
    ["a status route without {id}", { mode: "relay", relay: { baseUrl: "https://r.test", apiKeyEnv: "K", statusPath: "/videos" } }],
    ["a route starting with //", { mode: "relay", relay: { baseUrl: "https://r.test", apiKeyEnv: "K", createPath: "//evil.test/x" } }],
    ["a route with ..", { mode: "relay", relay: { baseUrl: "https://r.test", apiKeyEnv: "K", createPath: "/a/../b" } }],
    ["a relay mode without relay", { mode: "relay" }],
    ["a poll interval below a second", { mode: "relay", relay: { baseUrl: "https://r.test", apiKeyEnv: "K", pollIntervalMs: 999 } }],
    ["a lower-case key variable", { mode: "relay", relay: { baseUrl: "https://r.test", apiKeyEnv: "k" } }],
    ["text that is not JSON", "{mode: demo"],
  ];
  for (const [name, value] of refusedFiles) {
    test(`refuses a settings file with ${name}`, () => {
      assert.throws(() => loadSettings(["--config", configFile("bad.json", value)], { K: "key", k: "key" }, version));
    });
  }
});

describe("relay answers", () => {
  const KEY = "k.+*?ey-SECRET";
  test("error details are cleaned of the key, addresses, bearer tokens, secret keys and JWTs", () => {
    const jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    const raw = `bad ${KEY} at https://x.test/a?b=1 with Bearer x, sk-live_AB-12 and ${jwt}, eyIxIjoxfQ.c2ln\tend\u007f`;
    assert.equal(
      cleanDetail(raw, KEY),
      "bad [REDACTED] at [URL] with Bearer [REDACTED], [REDACTED] and [REDACTED], [REDACTED] end ",
    );
    // A dot-free lookalike of the key stays: the key is matched as text, not as a pattern.
    assert.equal(cleanDetail("kXXXXey-SECRET", KEY), "kXXXXey-SECRET");
    assert.deepEqual(errorDetails({ error: { code: " rate_limit ", message: "x".repeat(1200) } }, KEY), {
      code: "rate_limit",
      message: "x".repeat(1000),
    });
    assert.equal(errorDetails({ error: ["list"] }, KEY), null);
    assert.equal(errorDetails({ error: { code: "  ", message: 5 } }, KEY), null);
  });

  const seedance = loadSettings([], { ...RELAY, CORVANE_VIDEO_BASE_URL: "https://relay.test" }, "/v").relay;
  const json = loadSettings([], { ...RELAY, CORVANE_VIDEO_API_FORMAT: "json" }, "/v").relay;
  const cases = [
    ["Seedance create with only an id is queued", seedance, { id: "t1" }, { seedanceCreate: true }, { id: "t1", status: "queued" }],
    ["expired is failed, with cleaned details", seedance, { id: "t1", status: "expired", error: { code: "E", message: "Bearer abc" } }, {},
      { id: "t1", status: "failed", error: { code: "E", message: "Bearer [REDACTED]" } }],
    ["details of a running task are not kept", seedance, { id: "t1", status: "running", error: { code: "E" } }, {}, { id: "t1", status: "running" }],
    ["progress above 100", seedance, { id: "t1", status: "running", progress: 150 }, {}, { id: "t1", status: "running", progress: 100 }],
    ["progress below 0", seedance, { id: "t1", status: "running", progress: -3 }, {}, { id: "t1", status: "running", progress: 0 }],
    ["progress as text", seedance, { id: "t1", status: "running", progress: "50" }, {}, { id: "t1", status: "running" }],
    ["the Seedance video address", seedance, { id: "t1", status: "succeeded", content: { video_url: "https://cdn/v.mp4" } }, {},
      { id: "t1", status: "succeeded", url: "https://cdn/v.mp4" }],
    ["JSON format statuses", json, { id: "t2", status: "completed", video_url: "https://cdn/v.mp4" }, {},
      { id: "t2", status: "succeeded", url: "https://cdn/v.mp4" }],
  ];
  for (const [name, relay, answer, options, expected] of cases) {
    test(name, () => assert.deepEqual(normalise(relay, answer, KEY, options), expected));
  }

  const failures = [
    ["JSON format create with only an id", json, { id: "t1" }, "上游任务 ID 或状态不符合适配配置，请检查 responseFields / statusMap。"],
    ["an unknown status", seedance, { id: "t1", status: "paused" }, "上游任务 ID 或状态不符合适配配置，请检查 responseFields / statusMap。"],
    ["an id of 501 characters", seedance, { id: "i".repeat(501), status: "queued" }, "上游任务 ID 或状态不符合适配配置，请检查 responseFields / statusMap。"],
    ["no id but details", seedance, { error: { code: "quota", message: `no ${KEY}` } }, "上游未返回有效任务状态：quota — no [REDACTED]。本次未更新任务状态，也没有重新提交任务。"],
    ["no id, only a message", seedance, { error: { message: "busy" } }, "上游未返回有效任务状态：unknown_error — busy。本次未更新任务状态，也没有重新提交任务。"],
  ];
  for (const [name, relay, answer, text] of failures) {
    test(`refuses ${name}`, () => assert.throws(() => normalise(relay, answer, KEY), { message: text }));
  }
});

describe("saving", () => {
  async function succeededTask(id) {
    const settings = loadSettings([], { CORVANE_VIDEO_STATE_DIR: path.join(home, "state"), CORVANE_VIDEO_OUTPUT_DIR: path.join(home, "out") }, version);
    let clock = 1_000_000;
    const provider = demoProvider(settings, () => clock);
    const context = { settings, provider, server: null };
    await createTask(context, { request_id: id, prompt: "a cat" });
    clock += 2000;
    return context;
  }

  test("without hard links the video is copied exclusively, never over an existing file", async () => {
    const context = await succeededTask("video-no-links");
    const saved = fileSystem.link;
    fileSystem.link = () => {
      throw Object.assign(new Error("no links"), { code: "EPERM" });
    };
    try {
      const result = await downloadTask(context, { task_id: "video-no-links" });
      assert.equal(result.file, path.join(home, "out", "video-no-links.mp4"));
      assert.ok(fs.readFileSync(result.file).equals(CLIP));
      assert.equal(result.bytes, CLIP.length);
      // The target appears between the check and the publication: the copy still refuses it.
      fs.writeFileSync(path.join(home, "out", "late.mp4"), "mine");
      const exists = fs.existsSync;
      fs.existsSync = (file) => (file.endsWith("late.mp4") ? false : exists(file));
      try {
        await assert.rejects(downloadTask(context, { task_id: "video-no-links", filename: "late.mp4" }), {
          message: "同名文件已存在，请使用其他文件名；不会覆盖已有视频。",
        });
      } finally {
        fs.existsSync = exists;
      }
      assert.equal(fs.readFileSync(path.join(home, "out", "late.mp4"), "utf8"), "mine");
      assert.deepEqual(fs.readdirSync(path.join(home, "out")).sort(), ["late.mp4", "video-no-links.mp4"]);
    } finally {
      fileSystem.link = saved;
    }
  });

  // A relay task in a project given as the client's only root; the relay stand-in is the demo clip.
  async function projectTask(id) {
    const folder = fs.realpathSync(fs.mkdtempSync(path.join(home, "project-")));
    const settings = loadSettings([], { ...RELAY, CORVANE_VIDEO_STATE_DIR: path.join(home, "relay-state") }, version);
    let clock = 1_000_000;
    const provider = demoProvider(settings, () => clock);
    const server = { getClientCapabilities: () => ({ roots: {} }), listRoots: async () => ({ roots: [{ uri: pathToFileURL(folder).href }] }) };
    const context = { settings: { ...settings, seedance: false }, provider, server };
    await createTask(context, { request_id: id, prompt: "a cat" });
    clock += 2000;
    return { context, folder };
  }

  test("a project's videos folder is written only while it stays in the project", async () => {
    const outside = fs.mkdtempSync(path.join(home, "outside-"));
    const cases = [
      // name, before the download, while the video arrives, the reported file (in the project) or the failure
      ["a link to a folder inside the project", (p) => { fs.mkdirSync(path.join(p, "media")); fs.symlinkSync(path.join(p, "media"), path.join(p, "videos")); }, null, "videos/{id}.mp4"],
      ["a link out of the project", (p) => fs.symlinkSync(outside, path.join(p, "videos")), null, /^当前项目的 videos 位置不是文件夹，或链接到了项目外。/],
      ["a dangling link", (p) => fs.symlinkSync(path.join(outside, "missing"), path.join(p, "videos")), null, /^当前项目的 videos 位置不是文件夹/],
      ["a link swapped in while the video arrives", null, (p) => { fs.rmSync(path.join(p, "videos"), { recursive: true }); fs.symlinkSync(outside, path.join(p, "videos")); }, /^videos 目录指向了项目外，已停止操作。$/],
    ];
    let n = 0;
    for (const [name, before, during, expected] of cases) {
      const id = `video-project-${(n += 1)}`;
      const { context, folder } = await projectTask(id);
      before?.(folder);
      if (during) {
        const video = context.provider.video;
        context.provider = { ...context.provider, video: async (remote) => { during(folder); return video(remote); } };
      }
      const download = downloadTask(context, { task_id: id });
      if (typeof expected === "string") {
        const file = path.join(folder, expected.replace("{id}", id));
        assert.equal((await download).file, file, name);
        assert.ok(fs.readFileSync(file).equals(CLIP), name);
      } else {
        await assert.rejects(download, { message: expected }, name);
      }
      assert.deepEqual(fs.readdirSync(outside), [], name);
    }
  });

  test("a video beyond 512 MiB is refused and leaves no partial file", async () => {
    const context = await succeededTask("video-too-large");
    const piece = Buffer.alloc(8 * 1024 * 1024);
    CLIP.copy(piece, 0, 0, 24);
    async function* body() {
      for (let i = 0; i <= 64; i += 1) yield piece;
    }
    context.provider = { ...context.provider, video: async () => ({ body: ReadableStream.from(body()) }) };
    await assert.rejects(downloadTask(context, { task_id: "video-too-large" }), { message: "视频超过本地 512 MiB 下载限制。" });
    assert.deepEqual(fs.readdirSync(path.join(home, "out")).filter((name) => name.includes("too-large") || name.startsWith(".partial-")), []);
  });
});
