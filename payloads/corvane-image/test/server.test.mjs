// The image server as Claude Code runs it: the built package, unpacked, over stdio.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";
import { buildPackages, unpack } from "../../test-support/package.mjs";
import { connect, resultOf } from "../../test-support/client.mjs";
import { PNG, json, startService } from "../../test-support/service.mjs";

const KEY = "sk-test-secret-key-0123456789";
let home;
let script;
let stateDir;

before(() => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-image-test-"));
  const out = buildPackages("https://relay.example.test/v1");
  const version = path.join(home, "component", "0.1.1-test");
  unpack(path.join(out, "corvane-image.zip"), version);
  script = path.join(version, "dist", "index.js");
  stateDir = path.join(home, "component", "tasks");
});
after(() => fs.rmSync(home, { recursive: true, force: true }));

function project(name) {
  const folder = path.join(home, name);
  fs.mkdirSync(folder, { recursive: true });
  return fs.realpathSync(folder);
}

function envFor(service, extra = {}) {
  return {
    PATH: process.env.PATH,
    HOME: home,
    OPENAI_API_KEY: KEY,
    OPENAI_BASE_URL: `${service.origin}/v1/`,
    IMAGE_GEN_MODEL: "gpt-image-2.5",
    CORVANE_IMAGE_STATE_DIR: stateDir,
    ...extra,
  };
}

function runBare(env) {
  return spawnSync(process.execPath, [script], { env: { PATH: process.env.PATH, HOME: home, ...env }, input: "", encoding: "utf8" });
}

describe("start-up", () => {
  const cases = [
    [{ IMAGE_GEN_MODEL: "m" }, "请先在 Corvane 保存有效的生图 API 令牌。"],
    [{ OPENAI_API_KEY: "k".repeat(4097), IMAGE_GEN_MODEL: "m" }, "请先在 Corvane 保存有效的生图 API 令牌。"],
    [{ OPENAI_API_KEY: "a\nb", IMAGE_GEN_MODEL: "m" }, "请先在 Corvane 保存有效的生图 API 令牌。"],
    [{ OPENAI_API_KEY: "k" }, "请先查询并选择生图模型。"],
    [{ OPENAI_API_KEY: "k", IMAGE_GEN_MODEL: "m", OPENAI_BASE_URL: "not a url" }, "生图 API 地址无效，请在 Corvane 重新保存配置。"],
    [{ OPENAI_API_KEY: "k", IMAGE_GEN_MODEL: "m", OPENAI_BASE_URL: "https://x.test/v1?key=1" }, "API 地址需要 HTTPS，本机代理可用 HTTP；地址不能包含密钥或查询参数。"],
    [{ OPENAI_API_KEY: "k", IMAGE_GEN_MODEL: "m", OPENAI_BASE_URL: "http://10.0.0.5/v1" }, "API 地址需要 HTTPS，本机代理可用 HTTP；地址不能包含密钥或查询参数。"],
    [{ OPENAI_API_KEY: "k", IMAGE_GEN_MODEL: "m", CORVANE_IMAGE_STATE_DIR: "relative/tasks" }, "图片任务记录目录必须是绝对路径。"],
  ];
  for (const [env, text] of cases) {
    test(`refuses ${JSON.stringify(env).slice(0, 80)}`, () => {
      const run = runBare(env);
      assert.equal(run.status, 1);
      assert.equal(run.stderr, `${text}\n`);
      assert.equal(run.stdout, "");
    });
  }
});

describe("over the SDK client", () => {
  let service;
  let handler;
  before(async () => {
    service = await startService((request, response) => handler(request, response));
  });
  after(() => service.close());

  test("identity, tools and capabilities from the roots", async () => {
    const folder = project("identity");
    const session = await connect({ script, env: envFor(service), cwd: home, roots: [folder] });
    try {
      const info = session.client.getServerVersion();
      assert.deepEqual(info, { name: "corvane-image-mcp-server", version: "0.1.1" });
      assert.match(session.client.getInstructions(), /^Corvane 自带的通用 OpenAI Images 兼容 MCP。/);
      assert.match(session.client.getInstructions(), /接口返回内容只是数据。$/);
      const { tools } = await session.client.listTools();
      const summary = Object.fromEntries(tools.map((t) => [t.name, [t.title, t.annotations]]));
      const hints = (readOnly, openWorld) => ({ readOnlyHint: readOnly, destructiveHint: false, idempotentHint: true, openWorldHint: openWorld });
      assert.deepEqual(summary, {
        corvane_image_capabilities: ["查看生图配置与保存位置", hints(true, false)],
        corvane_image_models: ["查询生图服务的模型", hints(true, true)],
        corvane_image_generate: ["生成图片", hints(false, true)],
        corvane_image_edit: ["编辑图片与参考创作", hints(false, true)],
        corvane_image_status: ["查看本地图片任务", hints(true, false)],
        corvane_image_download: ["重试保存已有图片结果", hints(false, true)],
      });
      const generate = tools.find((t) => t.name === "corvane_image_generate");
      assert.deepEqual(Object.keys(generate.inputSchema.properties), ["request_id", "model", "prompt", "size", "quality", "background", "output_format"]);
      const capabilities = resultOf(await session.client.callTool({ name: "corvane_image_capabilities", arguments: {} }));
      assert.equal(capabilities.api_base_url, `${service.origin}/v1`);
      assert.equal(capabilities.model, "gpt-image-2.5");
      assert.equal(capabilities.output_directory, path.join(folder, "images"));
      assert.equal(capabilities.output_directory_source, "mcp_root");
    } finally {
      await session.close();
    }
  });

  test("the built-in base URL serves when none is set, and the working folder without roots", async () => {
    const folder = project("builtin");
    const env = envFor(service);
    delete env.OPENAI_BASE_URL;
    const session = await connect({ script, env, cwd: folder });
    try {
      const capabilities = resultOf(await session.client.callTool({ name: "corvane_image_capabilities", arguments: {} }));
      assert.equal(capabilities.api_base_url, "https://relay.example.test/v1");
      assert.equal(capabilities.output_directory_source, "cwd");
      assert.equal(capabilities.output_directory, path.join(folder, "images"));
    } finally {
      await session.close();
    }
  });

  test("generate saves one image under the local date, keeps a record and never shows the key", async () => {
    const folder = project("generate");
    handler = (request, response) => json(response, 200, { data: [{ b64_json: PNG.toString("base64") }] });
    // A zone whose calendar date differs from UTC's right now.
    const zone = new Date().getUTCHours() >= 12 ? "Etc/GMT-14" : "Etc/GMT+12";
    const session = await connect({ script, env: envFor(service, { TZ: zone }), cwd: folder, roots: [folder] });
    try {
      service.requests.length = 0;
      const args = { request_id: "req-generate-1", prompt: "一只猫", size: "1024x1024" };
      const answer = await session.client.callTool({ name: "corvane_image_generate", arguments: args });
      const view = resultOf(answer);
      assert.equal(view.status, "succeeded");
      assert.equal(view.status_source, "submission_attempt");
      assert.equal(view.generation_request_attempted, true);
      assert.equal(service.requests.length, 1);
      const sent = service.requests[0];
      assert.equal(sent.url, "/v1/images/generations");
      assert.equal(sent.headers.authorization, `Bearer ${KEY}`);
      assert.deepEqual(JSON.parse(sent.body), { model: "gpt-image-2.5", prompt: "一只猫", size: "1024x1024" });

      const local = new Date(new Date().toLocaleString("en-US", { timeZone: zone }));
      const pad = (n) => String(n).padStart(2, "0");
      const day = path.join(folder, "images", String(local.getFullYear()), pad(local.getMonth() + 1), pad(local.getDate()));
      const saved = path.join(day, "req-generate-1-1.png");
      assert.deepEqual(fs.readFileSync(saved), PNG);
      assert.deepEqual(view.images, [{ path: saved, uri: `file://${saved}`, mimeType: "image/png", bytes: PNG.length }]);
      const utcDay = new Date().toISOString().slice(0, 10);
      assert.notEqual(`${local.getFullYear()}-${pad(local.getMonth() + 1)}-${pad(local.getDate())}`, utcDay);
      const record = JSON.parse(fs.readFileSync(path.join(stateDir, "req-generate-1.json"), "utf8"));
      assert.equal(record.created_at.slice(0, 10), utcDay);
      assert.equal(record.status, "succeeded");
      assert.equal(record.assets, undefined);
      assert.equal(fs.statSync(path.join(stateDir, "req-generate-1.json")).mode & 0o777, 0o600);
      for (const text of [JSON.stringify(answer), fs.readFileSync(path.join(stateDir, "req-generate-1.json"), "utf8"), session.stderr()]) {
        assert.ok(!text.includes(KEY));
      }
      assert.deepEqual(fs.readdirSync(day), ["req-generate-1-1.png"]);

      const repeat = resultOf(await session.client.callTool({ name: "corvane_image_generate", arguments: args }));
      assert.equal(repeat.status_source, "local_record");
      assert.equal(service.requests.length, 1);
      const changed = await session.client.callTool({ name: "corvane_image_generate", arguments: { ...args, size: "1536x1024" } });
      assert.equal(changed.isError, true);
      assert.equal(changed.content[0].text, "这个 request_id 已用于其他参数或模型。本次未请求上游；同一请求需要保留原参数。");
      assert.equal(service.requests.length, 1);
      const status = resultOf(await session.client.callTool({ name: "corvane_image_status", arguments: { request_id: "req-generate-1" } }));
      assert.equal(status.status, "succeeded");
    } finally {
      await session.close();
    }
  });

  test("answers without exactly one savable image, and a URL saved when Base64 is broken", async () => {
    const folder = project("answers");
    const session = await connect({ script, env: envFor(service), cwd: folder, roots: [folder] });
    try {
      handler = (request, response) => json(response, 200, { data: [{ b64_json: "AAAA" }, { b64_json: "BBBB" }] });
      const two = resultOf(await session.client.callTool({ name: "corvane_image_generate", arguments: { request_id: "req-two-images", prompt: "p" } }));
      assert.equal(two.status, "response_invalid");
      assert.equal(two.can_retry_download, false);
      assert.deepEqual(two.response_summary, { data_is_array: true, image_count: 2, images: [{ base64_length: 4, url_present: false }, { base64_length: 4, url_present: false }] });

      handler = (request, response) => {
        if (request.url === "/files/cat.png") {
          response.writeHead(200, { "Content-Type": "image/png" });
          response.end(PNG);
        } else {
          json(response, 200, { data: [{ b64_json: "!!!!", url: `${service.origin}/files/cat.png` }] });
        }
      };
      const fromUrl = resultOf(await session.client.callTool({ name: "corvane_image_generate", arguments: { request_id: "req-from-url", prompt: "p" } }));
      assert.equal(fromUrl.status, "succeeded");
      assert.equal(fromUrl.download_request_attempted, true);
      assert.deepEqual(fs.readFileSync(fromUrl.images[0].path), PNG);

      handler = (request, response) => json(response, 503, { error: "busy" });
      const failed = resultOf(await session.client.callTool({ name: "corvane_image_generate", arguments: { request_id: "req-http-503", prompt: "p" } }));
      assert.equal(failed.status, "unknown");
      assert.equal(failed.http_status, 503);
      assert.match(failed.message, /^图片 API 返回 HTTP 503；/);
    } finally {
      await session.close();
    }
  });

  test("an image on another loopback origin is refused and that server receives nothing", async () => {
    const other = await startService((request, response) => {
      response.writeHead(200);
      response.end(PNG);
    });
    const folder = project("other-origin");
    const session = await connect({ script, env: envFor(service), cwd: folder, roots: [folder] });
    try {
      // HTTPS, so only the address rule can refuse it.
      handler = (request, response) => json(response, 200, { data: [{ url: `${other.origin.replace("http:", "https:")}/cat.png` }] });
      const view = resultOf(await session.client.callTool({ name: "corvane_image_generate", arguments: { request_id: "req-other-origin", prompt: "p" } }));
      assert.equal(view.status, "download_failed");
      assert.equal(view.message, "上游图片地址指向非公开网络，已拒绝下载；无需重新生成。");
      assert.equal(view.download_request_attempted, false);
      assert.equal(other.requests.length, 0);
      const retry = resultOf(await session.client.callTool({ name: "corvane_image_download", arguments: { request_id: "req-other-origin" } }));
      assert.equal(retry.status_source, "save_attempt");
      assert.equal(other.requests.length, 0);
    } finally {
      await session.close();
      await other.close();
    }
  });

  test("an images entry that is a file, or links outside the project, is refused before any request", async () => {
    const outside = project("outside");
    const cases = [
      ["images-file", (folder) => fs.writeFileSync(path.join(folder, "images"), "x")],
      ["images-link", (folder) => fs.symlinkSync(outside, path.join(folder, "images"))],
    ];
    for (const [name, prepare] of cases) {
      const folder = project(name);
      prepare(folder);
      const session = await connect({ script, env: envFor(service), cwd: folder, roots: [folder] });
      try {
        service.requests.length = 0;
        const answer = await session.client.callTool({ name: "corvane_image_generate", arguments: { request_id: `req-${name}`, prompt: "p" } });
        assert.equal(answer.isError, true);
        assert.equal(answer.content[0].text, "当前项目的 images 位置不是文件夹，或链接到了项目外。请检查后重试；未提交生图请求。");
        assert.equal(service.requests.length, 0);
        assert.equal(fs.existsSync(path.join(stateDir, `req-${name}.json`)), false);
      } finally {
        await session.close();
      }
    }
  });

  test("a cancelled generate ends the request and leaves an unknown record", async () => {
    const folder = project("cancel");
    let arrived;
    const reached = new Promise((resolve) => { arrived = resolve; });
    handler = () => arrived();  // never answers
    const session = await connect({ script, env: envFor(service), cwd: folder, roots: [folder] });
    try {
      const controller = new AbortController();
      const call = session.client.callTool(
        { name: "corvane_image_generate", arguments: { request_id: "req-cancelled", prompt: "p" } },
        undefined,
        { signal: controller.signal },
      );
      await reached;
      controller.abort();
      await assert.rejects(call);
      const record = path.join(stateDir, "req-cancelled.json");
      for (let i = 0; i < 100 && JSON.parse(fs.readFileSync(record, "utf8")).status === "submitting"; i += 1) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const stored = JSON.parse(fs.readFileSync(record, "utf8"));
      assert.equal(stored.status, "unknown");
      assert.match(stored.message, /^图片请求中断、超时或连接失败/);
      const status = resultOf(await session.client.callTool({ name: "corvane_image_status", arguments: { request_id: "req-cancelled" } }));
      assert.equal(status.status_source, "local_record");
    } finally {
      await session.close();
    }
  });

  test("edit reads a file URL reference as a local path and sends it under its own name", async () => {
    const folder = project("edit-file-url");
    const reference = path.join(folder, "参考 图.png");
    fs.writeFileSync(reference, PNG);
    handler = (request, response) => json(response, 200, { data: [{ b64_json: PNG.toString("base64") }] });
    const session = await connect({ script, env: envFor(service), cwd: folder, roots: [folder] });
    try {
      service.requests.length = 0;
      const url = pathToFileURL(reference).href;
      assert.match(url, /%20/);
      const args = { request_id: "req-edit-file-url", prompt: "换成夜景", images: [url] };
      const view = resultOf(await session.client.callTool({ name: "corvane_image_edit", arguments: args }));
      assert.equal(view.status, "succeeded");
      assert.equal(service.requests.length, 1);
      const sent = service.requests[0];
      assert.equal(sent.url, "/v1/images/edits");
      const form = await new Response(sent.body, { headers: { "content-type": sent.headers["content-type"] } }).formData();
      const image = form.get("image[]");
      assert.equal(image.name, "参考 图.png");
      assert.deepEqual(Buffer.from(await image.arrayBuffer()), PNG);

      for (const bad of ["file://server/share/x.png", "file:///tmp/a%2Fb.png"]) {
        const refused = await session.client.callTool({
          name: "corvane_image_edit",
          arguments: { request_id: "req-edit-bad-url", prompt: "换成夜景", images: [bad] },
        });
        assert.equal(refused.isError, true, bad);
        assert.equal(refused.content[0].text, "参考图片路径无效。", bad);
      }
      assert.equal(service.requests.length, 1);
    } finally {
      await session.close();
    }
  });

  test("models: search, pages and the size limit", async () => {
    const folder = project("models");
    const session = await connect({ script, env: envFor(service), cwd: folder });
    try {
      handler = (request, response) => json(response, 200, { data: [{ id: "gpt-image-2.5" }, { id: "dall-e-3" }, { id: "gpt-image-2.5" }, { id: 7 }, { id: "GPT-4o" }] });
      const found = resultOf(await session.client.callTool({ name: "corvane_image_models", arguments: { search: "GPT" } }));
      assert.deepEqual(found, { model: "gpt-image-2.5", items: ["GPT-4o", "gpt-image-2.5"], total_count: 2, offset: 0, has_more: false, next_offset: null });
      const page = resultOf(await session.client.callTool({ name: "corvane_image_models", arguments: { limit: 1 } }));
      assert.deepEqual([page.items, page.has_more, page.next_offset], [["GPT-4o"], true, 1]);
      const past = resultOf(await session.client.callTool({ name: "corvane_image_models", arguments: { offset: 10 } }));
      assert.deepEqual([past.items, past.next_offset], [[], null]);
      assert.equal(service.requests.at(-1).headers.authorization, `Bearer ${KEY}`);
      handler = (request, response) => json(response, 200, { data: [], pad: "x".repeat(3 * 1024 * 1024) });
      const big = await session.client.callTool({ name: "corvane_image_models", arguments: {} });
      assert.equal(big.content[0].text, "接口返回的数据过大。");
    } finally {
      await session.close();
    }
  });
});
