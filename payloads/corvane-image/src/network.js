// Requests to the OpenAI Images compatible service and downloads of image addresses.
import dns from "node:dns";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import { ImageError } from "./errors.js";
import { MAX_IMAGE_BYTES } from "./assets.js";
import { LOCAL_HOSTS } from "./settings.js";

export const LIMITS = {
  imageAnswerBytes: 48 * 1024 * 1024,
  modelsAnswerBytes: 2 * 1024 * 1024,
  imageRequestMs: 300_000,
  modelsRequestMs: 15_000,
  downloadMs: 60_000,
  redirects: 3,
};

function httpStatusText(status) {
  return `图片 API 返回 HTTP ${status}；仅凭状态码无法确定是模型路由、权限、额度还是服务故障，请核对供应商记录；不会自动重试。`;
}

function joinedSignal(signal, ms) {
  const timeout = AbortSignal.timeout(ms);
  return signal ? AbortSignal.any([signal, timeout]) : timeout;
}

async function readLimited(response, limit) {
  const announced = Number(response.headers.get("content-length"));
  if (Number.isFinite(announced) && announced > limit) {
    await response.body?.cancel().catch(() => {});
    throw new ImageError("接口返回的数据过大。");
  }
  const chunks = [];
  let total = 0;
  if (response.body) {
    for await (const chunk of response.body) {
      total += chunk.length;
      if (total > limit) {
        await response.body.cancel().catch(() => {});
        throw new ImageError("接口返回的数据过大。");
      }
      chunks.push(chunk);
    }
  }
  return Buffer.concat(chunks);
}

// route: "/images/generations", "/images/edits" or "/models"; body: object, FormData or undefined.
export async function apiRequest(settings, route, body, signal) {
  const withBody = body !== undefined;
  const headers = { Authorization: `Bearer ${settings.key}` };
  let payload;
  if (body instanceof FormData) {
    payload = body;
  } else if (withBody) {
    headers["Content-Type"] = "application/json";
    payload = JSON.stringify(body);
  }
  const limit = withBody ? LIMITS.imageAnswerBytes : LIMITS.modelsAnswerBytes;
  const failure = withBody
    ? "图片请求中断、超时或连接失败，提交结果不确定；不会自动重新生成，请先核对上游记录。"
    : "无法获取模型列表，请检查 API 地址、网络和令牌。";
  let bytes;
  try {
    const response = await fetch(settings.baseUrl + route, {
      method: withBody ? "POST" : "GET",
      headers,
      body: payload,
      redirect: "manual",
      signal: joinedSignal(signal, withBody ? LIMITS.imageRequestMs : LIMITS.modelsRequestMs),
    });
    if (response.status < 200 || response.status > 299) {
      await response.body?.cancel().catch(() => {});
      if (response.status >= 300 && response.status <= 399) throw new Error("redirect");
      throw new ImageError(httpStatusText(response.status), response.status);
    }
    bytes = await readLimited(response, limit);
  } catch (error) {
    if (error instanceof ImageError) throw error;
    throw new ImageError(failure);
  }
  try {
    return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    throw new ImageError("图片 API 没有返回有效 JSON；若已提交生成，请先核对上游记录。");
  }
}

// Public address test: a table of the reserved ranges.
export function isPublicAddress(address) {
  const family = net.isIP(address);
  if (family === 4) {
    const [a, b] = address.split(".").map(Number);
    if (a === 0 || a === 10 || a === 127 || a >= 224) return false;
    if (a === 169 && b === 254) return false;
    if (a === 172 && b >= 16 && b <= 31) return false;
    if (a === 192 && (b === 0 || b === 2 || b === 168)) return false;
    if (a === 100 && b >= 64 && b <= 127) return false;
    if (a === 198 && (b === 18 || b === 19 || b === 51)) return false;
    if (a === 203 && b === 0) return false;
    return true;
  }
  if (family === 6) {
    const text = address.toLowerCase();
    if (!(text.startsWith("2") || text.startsWith("3"))) return false;
    if (/^2001:(0:|db8:|10:|20:)/.test(text) || text.startsWith("2002:")) return false;
    return true;
  }
  return false;
}

// Name resolution; a seam so that tests can answer for names without a resolver.
export const resolver = {
  async lookupAll(host) {
    if (net.isIP(host)) return [{ address: host, family: net.isIP(host) }];
    return dns.promises.lookup(host, { all: true, verbatim: true });
  },
};

function pinnedLookup(addresses) {
  return (hostname, options, callback) => {
    const wanted = options && options.family ? addresses.filter((a) => a.family === options.family) : addresses;
    const list = wanted.length ? wanted : addresses;
    if (options && options.all) callback(null, list);
    else callback(null, list[0].address, list[0].family);
  };
}

function getOnce(url, addresses, signal) {
  return new Promise((resolve, reject) => {
    const client = url.protocol === "https:" ? https : http;
    const request = client.request(
      url,
      { method: "GET", headers: { Accept: "image/*" }, lookup: pinnedLookup(addresses), signal, agent: false },
      (response) => resolve({ response, request }),
    );
    request.on("error", (error) => reject(Object.assign(error, { stage: "connect" })));
    request.end();
  });
}

function collectBody(response, request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let total = 0;
    response.on("data", (chunk) => {
      total += chunk.length;
      if (total > MAX_IMAGE_BYTES) {
        request.destroy();
        reject(new ImageError("图片超过 32 MiB 下载上限。"));
        return;
      }
      chunks.push(chunk);
    });
    response.on("end", () => resolve(Buffer.concat(chunks)));
    response.on("error", () => reject(new ImageError("图片下载中断，可稍后重试下载；不会重新生成。")));
    response.on("aborted", () => reject(new ImageError("图片下载中断，可稍后重试下载；不会重新生成。")));
  });
}

const REDIRECTS = new Set([301, 302, 303, 307, 308]);

// onRequest is called right before a request is sent.
export async function downloadImage(settings, address, signal, onRequest) {
  const apiOrigin = new URL(settings.baseUrl).origin;
  let current = address;
  for (let redirects = 0; ; redirects += 1) {
    let url;
    try {
      url = new URL(current);
    } catch {
      throw new ImageError("上游图片下载地址无效。");
    }
    const localTest = url.origin === apiOrigin && LOCAL_HOSTS.has(url.hostname);
    if ((url.protocol !== "https:" && !(url.protocol === "http:" && localTest)) || url.username || url.password || url.hash || current.includes("#")) {
      throw new ImageError("上游图片下载地址需要 HTTPS 且不能包含登录凭据。");
    }
    const host = url.hostname.replace(/^\[|\]$/g, "");
    let addresses;
    try {
      addresses = await resolver.lookupAll(host);
    } catch {
      throw new ImageError("图片下载域名无法解析，可稍后调用下载工具重试，不要重新生成。");
    }
    if (!addresses.length || (!localTest && addresses.some((a) => !isPublicAddress(a.address)))) {
      throw new ImageError("上游图片地址指向非公开网络，已拒绝下载；无需重新生成。");
    }
    onRequest();
    let response;
    let request;
    try {
      ({ response, request } = await getOnce(url, addresses, joinedSignal(signal, LIMITS.downloadMs)));
    } catch {
      throw new ImageError("图片下载连接失败，可稍后重试下载；不会重新生成。");
    }
    if (REDIRECTS.has(response.statusCode)) {
      response.resume();
      request.destroy();
      const location = response.headers.location;
      if (redirects >= LIMITS.redirects || !location) throw new ImageError("图片下载重定向异常。");
      try {
        current = new URL(location, url).href;
      } catch {
        throw new ImageError("图片下载重定向地址无效。");
      }
      continue;
    }
    if (response.statusCode !== 200) {
      response.resume();
      request.destroy();
      throw new ImageError("图片下载失败，可调用 corvane_image_download 重试下载；不要重新生成。");
    }
    return collectBody(response, request);
  }
}
