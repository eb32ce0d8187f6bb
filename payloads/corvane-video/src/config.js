// Settings of the video server: read once at start from the environment or a --config file,
// validated, completed, and turned into the provider fingerprint.
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { z } from "zod";

// Failures whose text is meant for the AI client.
export class PublicError extends Error {
  constructor(message) {
    super(message);
    this.name = "PublicError";
  }
}

export const GENERAL_FAILURE = "操作失败，请检查本地目录权限或配置；不会自动重新创建任务。";
export const START_FAILURE = "视频 MCP 启动失败：请核对 --config 文件、配置字段和所需密钥环境变量（详见 README）。";

export function clientText(error) {
  return error instanceof PublicError ? error.message : GENERAL_FAILURE;
}

// The Pellow relay's API host, fixed at build time (a test build uses localhost).
export const PELLOW_API_HOST = typeof __CORVANE_RELAY_HOST__ === "string" ? __CORVANE_RELAY_HOST__ : "api.pellow.com";

export const RATIOS = ["16:9", "9:16", "1:1"];
export const STATUSES = ["queued", "running", "succeeded", "failed", "cancelled"];
const SEEDANCE_ALIASES = new Set(["seedance", "pellow-seedance", "vessaro-seedance"]);
const LOOPBACK_HOSTS = new Set(["127.0.0.1", "[::1]", "localhost"]);
const DEFAULT_STATUS_MAP = {
  queued: "queued",
  pending: "queued",
  processing: "running",
  running: "running",
  completed: "succeeded",
  succeeded: "succeeded",
  failed: "failed",
  cancelled: "cancelled",
};
const SEEDANCE_STATUS_MAP = {
  queued: "queued",
  running: "running",
  succeeded: "succeeded",
  failed: "failed",
  expired: "failed",
  cancelled: "cancelled",
};

const relaySchema = z.object({
  baseUrl: z.string(),
  apiFormat: z.enum(["json", "seedance", "pellow-seedance", "vessaro-seedance"]).default("json"),
  seedancePrefix: z.enum(["", "/doubao"]).optional(),
  resolution: z.enum(["720p", "1080p"]).default("720p"),
  pollIntervalMs: z.number().int().min(1000).max(60000).default(1000),
  apiKeyEnv: z.string().regex(/^[A-Z][A-Z0-9_]*$/).default("CORVANE_VIDEO_API_KEY"),
  createPath: z.string().default("/videos"),
  statusPath: z.string().default("/videos/{id}"),
  timeoutMs: z.number().int().min(100).max(60000).default(20000),
  downloadOrigins: z.array(z.string()).default([]),
  requestFields: z
    .object({ model: z.string(), prompt: z.string(), duration: z.string(), aspectRatio: z.string() })
    .default({ model: "model", prompt: "prompt", duration: "duration", aspectRatio: "aspect_ratio" }),
  responseFields: z
    .object({ id: z.string(), status: z.string(), progress: z.string(), url: z.string() })
    .default({ id: "id", status: "status", progress: "progress", url: "video_url" }),
  statusMap: z.record(z.enum(STATUSES)).default(DEFAULT_STATUS_MAP),
});

const settingsSchema = z
  .object({
    mode: z.enum(["demo", "relay"]).default("demo"),
    stateDir: z.string().default(".video-mcp"),
    outputDir: z.string().trim().min(1).optional(),
    models: z.array(z.string().min(1).max(100)).min(1).default(["demo-video"]),
    durations: z.array(z.number().int().min(1).max(30)).min(1).optional(),
    aspectRatios: z.array(z.enum(RATIOS)).min(1).default(["16:9"]),
    relay: relaySchema.optional(),
  })
  .strict();

class StartError extends Error {}

function refuse() {
  throw new StartError("invalid settings");
}

const list = (text) => text.split(",").map((item) => item.trim());

// The raw settings record built from the environment of the corvane-video entry.
export function settingsFromEnvironment(env) {
  const mode = env.CORVANE_VIDEO_MODE === undefined ? "demo" : env.CORVANE_VIDEO_MODE;
  if (mode !== "relay" && ((env.CORVANE_VIDEO_BASE_URL ?? "") !== "" || (env.CORVANE_VIDEO_API_KEY ?? "") !== "")) refuse();
  if (mode === "relay" && (!(env.CORVANE_VIDEO_MODEL ?? "").trim() || !(env.CORVANE_VIDEO_BASE_URL ?? "").trim())) refuse();
  const seedance = SEEDANCE_ALIASES.has(env.CORVANE_VIDEO_API_FORMAT);
  const raw = { mode };
  const stateDir = env.CORVANE_VIDEO_STATE_DIR;
  raw.stateDir = stateDir !== undefined ? stateDir : mode === "relay" ? ".video-mcp-relay" : ".video-mcp";
  if (env.CORVANE_VIDEO_OUTPUT_DIR !== undefined) raw.outputDir = env.CORVANE_VIDEO_OUTPUT_DIR;
  if (env.CORVANE_VIDEO_MODEL !== undefined) raw.models = list(env.CORVANE_VIDEO_MODEL);
  if (env.CORVANE_VIDEO_DURATIONS !== undefined) raw.durations = list(env.CORVANE_VIDEO_DURATIONS).map((item) => Number(item));
  if (env.CORVANE_VIDEO_ASPECT_RATIOS !== undefined) raw.aspectRatios = list(env.CORVANE_VIDEO_ASPECT_RATIOS);
  else if (seedance) raw.aspectRatios = [...RATIOS];
  if (mode === "relay") {
    raw.relay = {
      baseUrl: env.CORVANE_VIDEO_BASE_URL,
      apiKeyEnv: "CORVANE_VIDEO_API_KEY",
      apiFormat: env.CORVANE_VIDEO_API_FORMAT,
      resolution: env.CORVANE_VIDEO_RESOLUTION,
    };
    if (env.CORVANE_VIDEO_PATH_PREFIX !== undefined) raw.relay.seedancePrefix = env.CORVANE_VIDEO_PATH_PREFIX;
    if (env.CORVANE_VIDEO_DOWNLOAD_ORIGINS !== undefined) raw.relay.downloadOrigins = list(env.CORVANE_VIDEO_DOWNLOAD_ORIGINS);
  }
  return raw;
}

// The URL rule of relay addresses: HTTPS, or plain HTTP on a loopback name; no credentials or
// fragment. Answers the parsed URL or null.
export function allowedUrl(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  const secure = url.protocol === "https:" || (url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname));
  if (!secure || url.username || url.password || url.hash || String(text).includes("#")) return null;
  return url;
}

function checkRoute(route, needsId) {
  if (!route.startsWith("/") || route.startsWith("//")) refuse();
  if (["..", "?", "#"].some((part) => route.includes(part))) refuse();
  if (needsId && !route.includes("{id}")) refuse();
}

function completeRelay(relay, env) {
  if (!relay) refuse();
  const base = allowedUrl(relay.baseUrl);
  if (!base) refuse();
  const seedance = relay.apiFormat !== "json";
  relay.apiFormat = seedance ? "seedance" : "json";
  if (seedance) {
    if (!["/", "/v1", "/v1/"].includes(base.pathname) || base.search || relay.baseUrl.includes("?")) refuse();
    relay.baseUrl = base.origin;
    const prefix = relay.seedancePrefix !== undefined ? relay.seedancePrefix : base.hostname === PELLOW_API_HOST ? "/doubao" : "";
    relay.createPath = `${prefix}/api/v3/contents/generations/tasks`;
    relay.statusPath = `${relay.createPath}/{id}`;
    relay.responseFields = { id: "id", status: "status", progress: "progress", url: "content.video_url" };
    relay.statusMap = { ...SEEDANCE_STATUS_MAP };
    relay.pollIntervalMs = Math.max(relay.pollIntervalMs, 15000);
  }
  for (const origin of relay.downloadOrigins) {
    const url = allowedUrl(origin);
    if (!url || url.origin !== origin) refuse();
  }
  checkRoute(relay.createPath, false);
  checkRoute(relay.statusPath, true);
  if (!(env[relay.apiKeyEnv] ?? "").trim()) refuse();
  return relay;
}

const sha256 = (text) => createHash("sha256").update(text).digest("hex");

function fingerprintOf(settings, key) {
  const identity = { mode: settings.mode };
  if (settings.mode === "relay") {
    const relay = { ...settings.relay };
    if (settings.seedance) {
      relay.apiFormat = "vessaro-seedance";
    } else {
      delete relay.apiFormat;
      delete relay.resolution;
      delete relay.pollIntervalMs;
    }
    identity.relay = relay;
    identity.credential = key;
  }
  return sha256(JSON.stringify(identity));
}

// Reads the settings from the command line and the environment. Throws on any start failure;
// the caller prints START_FAILURE.
//   versionFolder: the folder above dist/ (the base of relative folders in environment mode)
export function loadSettings(argv, env, versionFolder) {
  let raw;
  let base;
  if (argv.length === 0) {
    raw = settingsFromEnvironment(env);
    base = versionFolder;
  } else if (argv.length === 2 && argv[0] === "--config") {
    const file = path.resolve(argv[1]);
    raw = JSON.parse(fs.readFileSync(file, "utf8"));
    base = path.dirname(file);
  } else {
    refuse();
  }
  const parsed = settingsSchema.safeParse(raw);
  if (!parsed.success) refuse();
  const settings = parsed.data;
  settings.stateDir = path.resolve(base, settings.stateDir);
  if (settings.outputDir !== undefined || settings.mode === "demo") {
    settings.outputDir = path.resolve(base, settings.outputDir ?? "outputs");
  }
  settings.seedance = false;
  if (settings.mode === "relay") {
    settings.relay = completeRelay(settings.relay, env);
    settings.seedance = settings.relay.apiFormat === "seedance";
  } else {
    delete settings.relay;
  }
  settings.supportedDurations =
    settings.durations ?? (settings.mode === "demo" ? [5] : Array.from({ length: 30 }, (_, i) => i + 1));
  settings.defaultDuration = settings.durations ? settings.durations[0] : settings.seedance ? 6 : 5;
  if (settings.mode === "demo") {
    const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
    if (!same(settings.models, ["demo-video"]) || !same(settings.supportedDurations, [5]) || !same(settings.aspectRatios, ["16:9"])) {
      refuse();
    }
  }
  const key = settings.mode === "relay" ? env[settings.relay.apiKeyEnv] : undefined;
  settings.providerFingerprint = fingerprintOf(settings, key);
  settings.versionFolder = versionFolder;
  settings.pollSeconds = settings.mode === "relay" ? settings.relay.pollIntervalMs / 1000 : 1;
  return settings;
}

// The bearer key, read from the environment at each request.
export function relayKey(settings, env = process.env) {
  return env[settings.relay.apiKeyEnv] ?? "";
}

// The api_format the capabilities report.
export function reportedFormat(settings) {
  if (!settings.seedance) return "json";
  return new URL(settings.relay.baseUrl).hostname === PELLOW_API_HOST ? "pellow-seedance" : "seedance";
}
