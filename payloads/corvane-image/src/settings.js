// Settings read once at start from the environment of the corvane-image entry.
import os from "node:os";
import path from "node:path";
import { ImageError } from "./errors.js";

// Fixed at build time; a build for tests may point it at a local address.
export const DEFAULT_BASE_URL = typeof __CORVANE_IMAGE_BASE_URL__ === "string" ? __CORVANE_IMAGE_BASE_URL__ : "https://api.pellow.com/v1";

export const LOCAL_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);
const CONTROL = /[\u0000-\u001f\u007f]/;

export function parseBaseUrl(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    throw new ImageError("生图 API 地址无效，请在 Corvane 重新保存配置。");
  }
  const secure = url.protocol === "https:" || (url.protocol === "http:" && LOCAL_HOSTS.has(url.hostname));
  if (!secure || url.username || url.password || url.search || url.hash || text.includes("?") || text.includes("#")) {
    throw new ImageError("API 地址需要 HTTPS，本机代理可用 HTTP；地址不能包含密钥或查询参数。");
  }
  if (url.pathname === "/") url.pathname = "/v1";
  return url.href.replace(/\/+$/, "");
}

function boundedText(value, max) {
  const text = typeof value === "string" ? value.trim() : "";
  return text.length >= 1 && text.length <= max && !CONTROL.test(text) ? text : null;
}

export function readSettings(env = process.env) {
  const rawBase = env.OPENAI_BASE_URL;
  const baseUrl = parseBaseUrl(rawBase === undefined || rawBase === "" ? DEFAULT_BASE_URL : rawBase);
  const key = boundedText(env.OPENAI_API_KEY, 4096);
  if (key === null) throw new ImageError("请先在 Corvane 保存有效的生图 API 令牌。");
  const model = boundedText(env.IMAGE_GEN_MODEL, 200);
  if (model === null) throw new ImageError("请先查询并选择生图模型。");
  return { baseUrl, key, model };
}

export function stateDirectory(env = process.env) {
  const configured = env.CORVANE_IMAGE_STATE_DIR;
  const folder = configured ? configured : path.join(os.homedir(), ".claude", "corvane", "mcp", "corvane-image", "tasks");
  if (!path.isAbsolute(folder)) throw new ImageError("图片任务记录目录必须是绝对路径。");
  return folder;
}
