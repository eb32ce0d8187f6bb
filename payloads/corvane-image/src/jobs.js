// Task records, the per-request lock, creating requests and saving their images.
import { createHash, randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { replaceFlushed, writeFlushed } from "../../shared/files.js";
import { ImageError, WorkspaceError } from "./errors.js";
import {
  MAX_IMAGE_BYTES,
  assetsOfAnswer,
  assetsSavable,
  decodeBase64Image,
  detectImageType,
  requireImageType,
  responseSummary,
} from "./assets.js";
import { apiRequest, downloadImage } from "./network.js";
import { findProject, isInside, prepareDatedFolder, prepareOutput } from "./workspace.js";

const ID_RULE = /^[A-Za-z0-9][A-Za-z0-9_-]{7,79}$/;
const MAX_UPLOAD_BYTES = 64 * 1024 * 1024;

export function sha256(data) {
  return createHash("sha256").update(data).digest("hex");
}

export function canonicalJson(object) {
  const sorted = {};
  for (const key of Object.keys(object).sort()) sorted[key] = object[key];
  return JSON.stringify(sorted);
}

export function providerDigest(settings) {
  return sha256(canonicalJson({ baseUrl: settings.baseUrl, key: settings.key }));
}

function recordPath(stateDir, id) {
  if (typeof id !== "string" || !ID_RULE.test(id)) {
    throw new ImageError("request_id 需要 8–80 位字母、数字、下划线或连字符。");
  }
  return path.join(stateDir, `${id}.json`);
}

export function readRecord(stateDir, id) {
  const file = recordPath(stateDir, id);
  let text;
  try {
    text = fs.readFileSync(file, "utf8");
  } catch (error) {
    if (error.code === "ENOENT") return null;
    throw new ImageError("本地图片任务记录无法读取，请保留记录并检查文件权限。");
  }
  try {
    const record = JSON.parse(text);
    if (!record || typeof record !== "object" || Array.isArray(record)) throw new Error("shape");
    return record;
  } catch {
    throw new ImageError("本地图片任务记录无法读取，请保留记录并检查文件权限。");
  }
}

export function writeRecord(stateDir, record) {
  const file = recordPath(stateDir, record.id);
  replaceFlushed(file, JSON.stringify(record));
}

export function withLock(stateDir, id, operation) {
  const file = `${recordPath(stateDir, id)}.lock`;
  let fd;
  try {
    fs.mkdirSync(stateDir, { recursive: true, mode: 0o700 });
    fd = fs.openSync(file, "wx", 0o600);
  } catch {
    throw new ImageError("同 ID 任务正在处理或遗留了锁，请先核对记录；不会重复提交。");
  }
  const release = () => {
    try {
      fs.closeSync(fd);
    } catch {}
    fs.rmSync(file, { force: true });
  };
  let result;
  try {
    result = operation();
  } catch (error) {
    release();
    throw error;
  }
  return Promise.resolve(result).finally(release);
}

export function checkProvider(record, settings) {
  const expected =
    record.schema_version === 2
      ? providerDigest(settings)
      : sha256(canonicalJson({ baseUrl: settings.baseUrl, key: settings.key, model: record.model }));
  if (record.provider !== expected) {
    throw new ImageError("任务属于另一份供应商配置，请用创建时的地址和令牌查询；默认模型可以不同，不会重新提交。");
  }
}

const NEXT_ACTION = {
  unknown: "提交结果不确定，请核对供应商记录；同 ID 只读本地记录，不会补交。",
  submitting: "任务正在处理或上次进程中断；不要换 ID 自动重试。",
  response_invalid: "本地未保留可保存的图片数据或地址；重试保存无法恢复。先核对供应商原始响应或任务记录，不自动换 ID 重新生成。",
  download_failed: "已有图片结果，请调用 corvane_image_download 重试保存；不会重新生成。",
  ready: "已有图片结果，可调用 corvane_image_download 保存。",
  succeeded: "图片已保存，请使用返回的绝对路径。",
};

// attempts: {generation, download, save}
export function taskView(record, attempts = {}) {
  let status = record.status;
  let message = record.message;
  if ((status === "ready" || status === "download_failed") && !assetsSavable(record.assets)) {
    status = "response_invalid";
    message = "旧任务只有空或无效图片数据，没有保留可用下载地址，无法据此判断上游原始响应是否包含 URL。";
  }
  const view = {
    request_id: record.id,
    status,
    model: record.model,
    model_source: "submitted_request",
    created_at: record.created_at,
    output_directory: record.output?.directory,
    output_directory_source: record.output?.source,
    images: Array.isArray(record.images) ? record.images : [],
    upstream_request_attempted: Boolean(attempts.generation),
    generation_request_attempted: Boolean(attempts.generation),
    download_request_attempted: Boolean(attempts.download),
    save_attempted: Boolean(attempts.save),
    can_retry_download: status === "ready" || status === "download_failed",
    status_source: attempts.generation ? "submission_attempt" : attempts.save ? "save_attempt" : "local_record",
  };
  if (record.http_status !== undefined) view.http_status = record.http_status;
  if (record.response_summary !== undefined) view.response_summary = record.response_summary;
  if (typeof message === "string") view.message = message;
  view.next_action = NEXT_ACTION[status] ?? NEXT_ACTION.unknown;
  return view;
}

function localDate(now) {
  const pad = (n) => String(n).padStart(2, "0");
  return [String(now.getFullYear()).padStart(4, "0"), pad(now.getMonth() + 1), pad(now.getDate())];
}

function isLinkRefused(error) {
  return ["EPERM", "ENOTSUP", "EOPNOTSUPP", "ENOSYS"].includes(error && error.code);
}

// Hard-link seam: tests replace it to act as a volume without hard links.
export const fileSystem = { link: (from, to) => fs.linkSync(from, to) };

function publish(temporary, target, bytes, images) {
  try {
    fileSystem.link(temporary, target);
    return;
  } catch (error) {
    if (isLinkRefused(error)) {
      try {
        fs.copyFileSync(temporary, target, fs.constants.COPYFILE_EXCL);
        return;
      } catch (copyError) {
        if (copyError.code !== "EEXIST") throw copyError;
      }
    } else if (error.code !== "EEXIST") {
      throw error;
    }
  }
  let same = false;
  try {
    same = isInside(fs.realpathSync(images), fs.realpathSync(target)) && sha256(fs.readFileSync(target)) === sha256(bytes);
  } catch {
    same = false;
  }
  if (!same) throw new ImageError("同名图片已存在且内容不同，未覆盖原文件。");
}

async function imageBytes(context, asset, attempts) {
  if (asset.b64_json !== undefined) {
    try {
      return decodeBase64Image(asset.b64_json);
    } catch (error) {
      if (asset.url === undefined) throw error;
    }
  }
  if (asset.url === undefined) throw new ImageError("文件不是有效的 PNG、JPEG 或 WebP 图片。");
  return downloadImage(context.settings, asset.url, context.signal, () => {
    attempts.download = true;
  });
}

async function saveImage(context, record, attempts) {
  attempts.save = true;
  try {
    const day = prepareDatedFolder(record.output, record.date);
    const bytes = await imageBytes(context, record.assets[0], attempts);
    if (bytes.length > MAX_IMAGE_BYTES) throw new ImageError("图片超过保存大小限制。");
    const type = requireImageType(bytes);
    const target = path.join(day, `${record.id}-1.${type.extension}`);
    const temporary = path.join(day, `.corvane-image-${randomUUID()}.tmp`);
    try {
      writeFlushed(temporary, bytes);
      publish(temporary, target, bytes, record.output.directory);
    } finally {
      fs.rmSync(temporary, { force: true });
    }
    record.images = [{ path: target, uri: pathToFileURL(target).href, mimeType: type.mimeType, bytes: bytes.length }];
    record.status = "succeeded";
    delete record.message;
    delete record.assets;
  } catch (error) {
    record.status = "download_failed";
    record.message = error instanceof ImageError ? error.message : "图片已生成但本地保存失败，请检查权限和磁盘空间后重试下载。";
  }
  writeRecord(context.stateDir, record);
}

// The local path of a reference: a file URL read by the platform's rules (a drive letter or a
// UNC host on Windows), anything else relative to the project folder.
export function referencePath(reference, project, windows = process.platform === "win32") {
  if (!reference.startsWith("file:")) return path.resolve(project, reference);
  let file;
  try {
    file = fileURLToPath(reference, { windows });
  } catch {
    throw new ImageError("参考图片路径无效。");
  }
  if (file.includes("\0")) throw new ImageError("参考图片路径无效。");
  return file;
}

function loadReference(reference, project) {
  const file = referencePath(reference, project);
  let bytes;
  try {
    const stat = fs.statSync(file);
    if (!stat.isFile() || stat.size > MAX_IMAGE_BYTES) throw new Error("size");
    bytes = fs.readFileSync(file);
    if (bytes.length > MAX_IMAGE_BYTES) throw new Error("size");
  } catch {
    throw new ImageError("参考图片不存在或超过 32 MiB，请提供本机图片文件。");
  }
  const type = requireImageType(bytes);
  return { bytes, type, name: path.basename(file) };
}

const FIELDS = ["size", "quality", "background", "output_format"];

// context: {settings, stateDir, server, excluded, signal, now}
export async function createTask(context, kind, args) {
  const { settings, stateDir } = context;
  return withLock(stateDir, args.request_id, async () => {
    const existing = readRecord(stateDir, args.request_id);
    const model = args.model ?? existing?.model ?? settings.model;
    const given = { kind };
    for (const [key, value] of Object.entries(args)) if (value !== undefined) given[key] = value;
    const fingerprint = sha256(canonicalJson({ ...given, model }));
    if (existing) {
      checkProvider(existing, settings);
      const { model: _ignored, ...withoutModel } = given;
      const matches =
        existing.schema_version === 2
          ? existing.fingerprint === fingerprint
          : existing.model === model && existing.fingerprint === sha256(canonicalJson(withoutModel));
      if (!matches) throw new ImageError("这个 request_id 已用于其他参数或模型。本次未请求上游；同一请求需要保留原参数。");
      return taskView(existing);
    }
    let output;
    try {
      output = await findProject(context.server, context.excluded);
      prepareOutput(output);
    } catch (error) {
      if (error instanceof ImageError || error instanceof WorkspaceError) throw error;
      throw new ImageError("当前项目 images 目录无法写入，未提交生图请求。");
    }
    const fields = { model, prompt: args.prompt };
    for (const key of FIELDS) if (args[key] !== undefined) fields[key] = args[key];
    let body = fields;
    if (kind === "edit") {
      const project = path.dirname(output.directory);
      const references = args.images.map((reference) => loadReference(reference, project));
      let mask = null;
      if (args.mask !== undefined) {
        mask = loadReference(args.mask, project);
        if (mask.type.extension !== "png") throw new ImageError("蒙版需要 PNG 图片。");
      }
      const total = references.reduce((sum, r) => sum + r.bytes.length, 0) + (mask ? mask.bytes.length : 0);
      if (total > MAX_UPLOAD_BYTES) throw new ImageError("参考图片与蒙版合计不能超过 64 MiB。");
      body = new FormData();
      for (const [key, value] of Object.entries(fields)) body.append(key, String(value));
      for (const r of references) body.append("image[]", new Blob([r.bytes], { type: r.type.mimeType }), r.name);
      if (mask) body.append("mask", new Blob([mask.bytes], { type: mask.type.mimeType }), mask.name);
    }
    if (context.signal?.aborted) throw new ImageError("请求已取消，未提交生图请求。");
    const now = context.now ? context.now() : new Date();
    const record = {
      schema_version: 2,
      id: args.request_id,
      fingerprint,
      provider: providerDigest(settings),
      model,
      status: "submitting",
      created_at: now.toISOString(),
      output,
      date: localDate(now),
    };
    try {
      prepareDatedFolder(output, record.date);
    } catch (error) {
      if (error instanceof ImageError) throw error;
      throw new ImageError("当前项目的图片日期目录无法写入，未提交生图请求。");
    }
    writeRecord(stateDir, record);
    const attempts = { generation: true };
    try {
      const answer = await apiRequest(settings, kind === "edit" ? "/images/edits" : "/images/generations", body, context.signal);
      record.response_summary = responseSummary(answer);
      record.assets = assetsOfAnswer(answer);
      if (!assetsSavable(record.assets)) {
        record.status = "response_invalid";
        record.message = "图片 API 返回了 JSON，但没有一张可保存的 Base64 图片或非空图片 URL；不能确认生成完成或计费情况。";
        writeRecord(stateDir, record);
        return taskView(record, attempts);
      }
      record.status = "ready";
      writeRecord(stateDir, record);
    } catch (error) {
      record.status = record.assets && record.assets.length ? "download_failed" : "unknown";
      record.message = error instanceof ImageError ? error.message : "图片请求或结果保存失败，请核对上游记录；不会自动重试。";
      if (error && error.httpStatus !== undefined) record.http_status = error.httpStatus;
      writeRecord(stateDir, record);
      return taskView(record, attempts);
    }
    await saveImage(context, record, attempts);
    return taskView(record, attempts);
  });
}

export function taskStatus(context, id) {
  const record = readRecord(context.stateDir, id);
  if (!record) throw new ImageError("没有找到该图片任务。");
  checkProvider(record, context.settings);
  return taskView(record);
}

export async function retryDownload(context, id) {
  return withLock(context.stateDir, id, async () => {
    const record = readRecord(context.stateDir, id);
    if (!record) throw new ImageError("没有找到该图片任务。");
    checkProvider(record, context.settings);
    if ((record.status === "ready" || record.status === "download_failed") && assetsSavable(record.assets)) {
      const attempts = {};
      await saveImage(context, record, attempts);
      return taskView(record, attempts);
    }
    return taskView(record);
  });
}

export async function listModels(context, { search, offset = 0, limit = 50 }) {
  const answer = await apiRequest(context.settings, "/models", undefined, context.signal);
  if (!answer || !Array.isArray(answer.data)) throw new ImageError("模型接口没有返回 data 列表。");
  const unique = new Set();
  for (const item of answer.data) {
    const id = item && item.id;
    if (typeof id === "string" && id.length <= 200) unique.add(id);
  }
  const ids = [...unique];
  const needle = search ? search.toLowerCase() : "";
  const matching = ids.filter((id) => id.toLowerCase().includes(needle)).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const items = matching.slice(offset, offset + limit);
  const end = offset + items.length;
  const hasMore = end < matching.length;
  return {
    model: context.settings.model,
    items,
    total_count: matching.length,
    offset,
    has_more: hasMore,
    next_offset: hasMore ? end : null,
  };
}

export { detectImageType };
