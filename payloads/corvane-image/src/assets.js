// Image data: types decided by content, Base64 and data-URL decoding, answer summaries.
import { ImageError } from "./errors.js";

export const MAX_IMAGE_BYTES = 32 * 1024 * 1024;
export const MAX_BASE64_CHARS = 44_739_244;

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function ascii(bytes, start, end) {
  return Buffer.from(bytes.subarray(start, end)).toString("latin1");
}

// Returns {extension, mimeType} or null.
export function detectImageType(bytes) {
  if (bytes.length >= 24 && PNG_SIGNATURE.every((b, i) => bytes[i] === b) && ascii(bytes, 12, 16) === "IHDR") {
    return { extension: "png", mimeType: "image/png" };
  }
  if (bytes.length >= 4 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) {
    return { extension: "jpg", mimeType: "image/jpeg" };
  }
  if (bytes.length >= 16 && ascii(bytes, 0, 4) === "RIFF" && ascii(bytes, 8, 12) === "WEBP") {
    return { extension: "webp", mimeType: "image/webp" };
  }
  return null;
}

export function requireImageType(bytes) {
  const type = detectImageType(bytes);
  if (!type) throw new ImageError("文件不是有效的 PNG、JPEG 或 WebP 图片。");
  return type;
}

const DATA_URL = /^data:image\/(png|jpg|jpeg|webp);base64,/i;
const BASE64_TEXT = /^[A-Za-z0-9+/]+={0,2}$/;

export function decodeBase64Image(text) {
  let payload = text;
  if (payload.toLowerCase().startsWith("data:")) {
    const match = DATA_URL.exec(payload);
    if (!match) throw new ImageError("上游图片 Data URL 格式不受支持。");
    payload = payload.slice(match[0].length);
  }
  payload = payload.replace(/[\r\n\t ]/g, "");
  if (payload.length === 0 || payload.length > MAX_BASE64_CHARS || !BASE64_TEXT.test(payload)) {
    throw new ImageError("上游图片 Base64 为空、格式无效或超过大小限制。");
  }
  const bytes = Buffer.from(payload, "base64");
  if (bytes.length > MAX_IMAGE_BYTES || bytes.toString("base64").replace(/=+$/, "") !== payload.replace(/=+$/, "")) {
    throw new ImageError("上游图片 Base64 编码无效或超过大小限制。");
  }
  requireImageType(bytes);
  return bytes;
}

function blankToUndefined(value) {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

export function assetOf(element) {
  const asset = {};
  if (element && typeof element === "object") {
    const b64 = blankToUndefined(element.b64_json);
    const url = blankToUndefined(element.url);
    if (b64 !== undefined) asset.b64_json = b64;
    if (url !== undefined) asset.url = url;
  }
  return asset;
}

export function responseSummary(answer) {
  const data = answer && typeof answer === "object" ? answer.data : undefined;
  const isArray = Array.isArray(data);
  return {
    data_is_array: isArray,
    image_count: isArray ? data.length : 0,
    images: isArray
      ? data.slice(0, 4).map((element) => ({
          base64_length: element && typeof element.b64_json === "string" ? element.b64_json.length : null,
          url_present: Boolean(element && typeof element.url === "string" && element.url.trim() !== ""),
        }))
      : [],
  };
}

export function assetsOfAnswer(answer) {
  const data = answer && typeof answer === "object" ? answer.data : undefined;
  return Array.isArray(data) && data.length === 1 ? [assetOf(data[0])] : [];
}

// Stored assets can be saved: exactly one entry with a url, or with Base64 of a valid image.
export function assetsSavable(assets) {
  if (!Array.isArray(assets) || assets.length !== 1) return false;
  const asset = assets[0];
  if (!asset || typeof asset !== "object") return false;
  if (typeof asset.url === "string" && asset.url !== "") return true;
  if (typeof asset.b64_json !== "string") return false;
  try {
    decodeBase64Image(asset.b64_json);
    return true;
  } catch {
    return false;
  }
}
