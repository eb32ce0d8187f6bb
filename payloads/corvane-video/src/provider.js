// The two task providers: the relay client (Seedance task API or a configurable JSON API) and
// the offline demo that answers with the package's test clip.
import fs from "node:fs";
import path from "node:path";
import { PublicError, STATUSES, allowedUrl, relayKey } from "./config.js";

export const LIMITS = {
  answerBytes: 1024 * 1024,
  downloadMs: 120_000,
  downloadRequests: 4,
};

const CONNECTION_FAILURE = "上游连接超时或返回无效 JSON；请核对网络和接口配置。创建任务不会自动重试。";
const REDIRECTS = new Set([301, 302, 303, 307, 308]);

// Removes secrets and addresses from a relay's error text.
export function cleanDetail(text, key) {
  let value = text;
  if (key) value = value.split(key).join("[REDACTED]");
  value = value.replace(/https?:\/\/[^\s"<>]*/gi, "[URL]");
  value = value.replace(/\bbearer\s+[^\s",;}]+/gi, "Bearer [REDACTED]");
  value = value.replace(/\bsk-[A-Za-z0-9_-]+/g, "[REDACTED]");
  // A JSON Web Token's first part is the base64url of a text starting with {" ("ey" + I to L).
  value = value.replace(/\bey[IJKL][A-Za-z0-9_-]*\.[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)?/g, "[REDACTED]");
  return value.replace(/[\u0000-\u001f\u007f]/g, " ");
}

function cut(text, max) {
  const characters = Array.from(text.trim());
  return characters.length > max ? characters.slice(0, max).join("").trim() : characters.join("");
}

// The cleaned {code, message} of a JSON answer's error object, or null.
export function errorDetails(answer, key) {
  const error = answer && typeof answer === "object" && !Array.isArray(answer) ? answer.error : undefined;
  if (!error || typeof error !== "object" || Array.isArray(error)) return null;
  const details = {};
  for (const [field, max] of [["code", 100], ["message", 1000]]) {
    const raw = error[field];
    if (typeof raw !== "string" || !raw.trim()) continue;
    const cleaned = cut(cleanDetail(raw, key), max);
    if (cleaned) details[field] = cleaned;
  }
  return Object.keys(details).length ? details : null;
}

function fieldAt(value, dotted) {
  let current = value;
  for (const part of dotted.split(".")) {
    if (!current || typeof current !== "object" || !Object.hasOwn(current, part)) return undefined;
    current = current[part];
  }
  return current;
}

// The normalised remote task of a create or status answer.
export function normalise(relay, answer, key, { seedanceCreate = false } = {}) {
  const fields = relay.responseFields;
  const id = fieldAt(answer, fields.id);
  const rawStatus = fieldAt(answer, fields.status);
  let status;
  if (typeof rawStatus === "string" && Object.hasOwn(relay.statusMap, rawStatus)) status = relay.statusMap[rawStatus];
  else if (seedanceCreate && rawStatus === undefined) status = "queued";
  const details = errorDetails(answer, key);
  if (typeof id !== "string" || id === "" || id.length > 500 || !STATUSES.includes(status)) {
    if (details) {
      const message = details.message !== undefined ? ` — ${details.message}` : "";
      throw new PublicError(`上游未返回有效任务状态：${details.code ?? "unknown_error"}${message}。本次未更新任务状态，也没有重新提交任务。`);
    }
    throw new PublicError("上游任务 ID 或状态不符合适配配置，请检查 responseFields / statusMap。");
  }
  const task = { id, status };
  const progress = fieldAt(answer, fields.progress);
  if (typeof progress === "number" && Number.isFinite(progress)) task.progress = Math.min(100, Math.max(0, progress));
  const url = fieldAt(answer, fields.url);
  if (typeof url === "string") task.url = url;
  if (details && (status === "failed" || status === "cancelled")) task.error = details;
  return task;
}

// The API URL of a route; a route may not leave the base URL's origin.
function apiUrl(relay, route) {
  const url = allowedUrl(relay.baseUrl.replace(/\/$/, "") + route);
  if (!url) throw new Error("address outside the URL rule");
  if (url.origin !== new URL(relay.baseUrl).origin) throw new PublicError("API 路径不能改变上游域名。");
  return url;
}

const withId = (route, id) => route.replace("{id}", () => encodeURIComponent(id));

async function readCapped(response, limit) {
  const chunks = [];
  let total = 0;
  for await (const chunk of response.body) {
    total += chunk.length;
    if (total > limit) {
      await response.body.cancel().catch(() => {});
      throw new PublicError("上游 JSON 超过 1 MiB 限制。");
    }
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString("utf8");
}

async function apiRequest(relay, route, body, requestId) {
  const key = relayKey({ relay });
  try {
    const url = apiUrl(relay, route);
    const headers = { Authorization: `Bearer ${key}`, Accept: "application/json" };
    if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      headers["Idempotency-Key"] = requestId;
    }
    const response = await fetch(url, {
      method: body === undefined ? "GET" : "POST",
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      redirect: "manual",
      signal: AbortSignal.timeout(relay.timeoutMs),
    });
    if (REDIRECTS.has(response.status) || response.type === "opaqueredirect") throw new Error("redirect");
    if (!response.body) throw new PublicError(`上游返回空响应（HTTP ${response.status}）。`);
    const text = await readCapped(response, LIMITS.answerBytes);
    if (response.status < 200 || response.status > 299) {
      let details = null;
      try {
        details = errorDetails(JSON.parse(text), key);
      } catch {
        details = null;
      }
      const detailText = details ? ` ${details.code ?? ""}${details.message !== undefined ? ` — ${details.message}` : ""}` : "";
      throw new PublicError(`上游返回 HTTP ${response.status}${detailText}；请核对接口、额度和权限。不会自动重试创建任务。`);
    }
    return JSON.parse(text);
  } catch (error) {
    if (error instanceof PublicError) throw error;
    throw new PublicError(CONNECTION_FAILURE);
  }
}

function createBody(relay, input) {
  if (relay.apiFormat === "seedance") {
    return {
      model: input.model,
      content: [{ type: "text", text: input.prompt }],
      duration: input.duration,
      resolution: relay.resolution,
      ratio: input.aspect_ratio,
    };
  }
  const names = relay.requestFields;
  return {
    [names.model]: input.model,
    [names.prompt]: input.prompt,
    [names.duration]: input.duration,
    [names.aspectRatio]: input.aspect_ratio,
  };
}

function firstVideoUrl(relay, remote) {
  if (relay.apiFormat === "seedance") return apiUrl(relay, `/v1/videos/${encodeURIComponent(remote.id)}/content`);
  const url = allowedUrl(remote.url);
  if (!url) throw new Error("address outside the URL rule");
  return url;
}

export function relayProvider(settings) {
  const relay = settings.relay;
  const allowedOrigins = new Set([new URL(relay.baseUrl).origin, ...relay.downloadOrigins]);
  return {
    async create(input) {
      const answer = await apiRequest(relay, relay.createPath, createBody(relay, input), input.request_id);
      return normalise(relay, answer, relayKey(settings), { seedanceCreate: relay.apiFormat === "seedance" });
    },
    async get(id) {
      const answer = await apiRequest(relay, withId(relay.statusPath, id));
      const task = normalise(relay, answer, relayKey(settings));
      if (task.id !== id) throw new PublicError("查询结果的任务 ID 不一致，已拒绝保存。");
      return task;
    },
    // Answers a 2xx fetch Response whose body is the video.
    async video(remote, signal) {
      if (relay.apiFormat !== "seedance" && remote.url === undefined) {
        throw new PublicError("任务已完成但未返回视频 URL，请核对 responseFields.url。");
      }
      let url;
      try {
        url = firstVideoUrl(relay, remote);
      } catch {
        throw new PublicError("视频地址无效；要求 HTTPS 或明确配置的回环测试地址。");
      }
      for (let request = 0; request < LIMITS.downloadRequests; request += 1) {
        if (!allowedOrigins.has(url.origin)) {
          throw new PublicError("视频下载域名不在 downloadOrigins 中，请由用户按供应商文档配置。");
        }
        const headers = request === 0 && relay.apiFormat === "seedance" ? { Authorization: `Bearer ${relayKey(settings)}` } : {};
        const limit = AbortSignal.timeout(LIMITS.downloadMs);
        const response = await fetch(url, {
          method: "GET",
          headers,
          redirect: "manual",
          signal: signal ? AbortSignal.any([signal, limit]) : limit,
        });
        if (REDIRECTS.has(response.status)) {
          await response.body?.cancel().catch(() => {});
          const location = response.headers.get("location");
          if (!location) throw new PublicError("下载重定向缺少地址。");
          let next;
          try {
            next = allowedUrl(new URL(location, url).href);
          } catch {
            next = null;
          }
          if (!next) throw new PublicError("下载重定向地址无效。");
          url = next;
          continue;
        }
        if (response.status < 200 || response.status > 299) {
          await response.body?.cancel().catch(() => {});
          throw new PublicError(`下载失败 HTTP ${response.status}；可再次查询任务刷新地址。`);
        }
        return response;
      }
      throw new PublicError("视频下载重定向次数过多。");
    },
  };
}

export function demoProvider(settings, now = () => Date.now()) {
  return {
    async create() {
      return { id: `demo-${now()}`, status: "queued", progress: 0 };
    },
    async get(id) {
      const age = now() - Number(id.slice("demo-".length));
      const status = age >= 2000 ? "succeeded" : age >= 500 ? "running" : "queued";
      return { id, status, progress: Math.min(100, Math.max(0, Math.floor(age / 20))) };
    },
    async video() {
      return fs.readFileSync(path.join(settings.versionFolder, "fixtures", "demo.mp4"));
    },
  };
}
