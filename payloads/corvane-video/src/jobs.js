// The task store: one JSON record per request id, a lock file per task, and the operations
// behind the tools (create, status, wait, list, download).
import { createHash, randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { replaceFlushed } from "../../shared/files.js";
import { PublicError } from "./config.js";
import { checkOpened, outputFolder, prepareFolder } from "./workspace.js";

export const ID_RULE = /^[A-Za-z0-9][A-Za-z0-9_-]{7,79}$/;
export const MAX_VIDEO_BYTES = 512 * 1024 * 1024;

const NEXT_ACTION = {
  succeeded: "调用 corvane_video_download 保存 MP4。",
  unknown:
    "没有取得上游任务 ID；status/wait 无法查询或恢复。同 ID create 只读本地记录，不会补交。先核对供应商记录；若用户明确授权承担不确定性重新生成，可用全新 ID 提交一次并保留旧记录。",
  failed: "任务已终止。重新生成须由用户确认，并使用新的 request_id。",
  other: "调用 corvane_video_wait 或 corvane_video_status 查询，不要重复提交。",
};
NEXT_ACTION.submitting = NEXT_ACTION.unknown;
NEXT_ACTION.cancelled = NEXT_ACTION.failed;
const FINAL = new Set(["succeeded", "failed", "cancelled", "unknown", "submitting"]);

const sha256 = (data) => createHash("sha256").update(data).digest("hex");

function recordFile(stateDir, id) {
  if (typeof id !== "string" || !ID_RULE.test(id)) throw new PublicError("任务 ID 无效。");
  return path.join(stateDir, `${id}.json`);
}

export function readRecord(stateDir, id) {
  let text;
  try {
    text = fs.readFileSync(recordFile(stateDir, id), "utf8");
  } catch (error) {
    if (error.code === "ENOENT") throw new PublicError("未找到本地任务，请先使用 corvane_video_list 查找任务 ID。");
    throw error;
  }
  return JSON.parse(text);
}

function recordExists(stateDir, id) {
  return fs.existsSync(recordFile(stateDir, id));
}

export function writeRecord(stateDir, record) {
  const file = recordFile(stateDir, record.id);
  replaceFlushed(file, JSON.stringify(record));
}

export async function withTaskLock(stateDir, id, operation) {
  const file = `${recordFile(stateDir, id)}.lock`;
  fs.mkdirSync(stateDir, { recursive: true, mode: 0o700 });
  let fd;
  try {
    fd = fs.openSync(file, "wx", 0o600);
  } catch (error) {
    if (error.code === "EEXIST") throw new PublicError("该任务正在处理或留有中断锁；请稍后查询。崩溃恢复方法见 README。");
    throw error;
  }
  try {
    return await operation();
  } finally {
    try {
      fs.closeSync(fd);
    } catch {}
    fs.rmSync(file, { force: true });
  }
}

export function taskView(record, source) {
  const relay = record.mode === "relay";
  const view = {
    task_id: record.id,
    mode: record.mode,
    demo: record.mode === "demo",
    status: record.status,
    model: record.input.model,
    duration: record.input.duration,
    aspect_ratio: record.input.aspect_ratio,
    created_at: record.created_at,
  };
  if (record.remote && record.remote.progress !== undefined) view.progress = record.remote.progress;
  view.remote_task_id = record.remote ? record.remote.id : null;
  view.can_query_upstream = Boolean(record.remote);
  view.status_source = source;
  view.upstream_request_attempted = relay && source !== "local_record";
  if (source === "local_record") {
    view.observation_note = "本次仅返回本地记录，没有请求上游；记录中的历史错误不代表当前上游状态。";
  }
  if (record.error !== undefined) {
    view.message = record.error;
    view.message_source = "stored_submission_error";
    view.submission_error_at = record.created_at;
  }
  if (record.remote && record.remote.error) {
    view.upstream_error = record.remote.error;
    view.upstream_error_source = "stored_upstream_task_response";
  }
  if (!relay) view.note = "演示模式：固定本地测试视频，不是根据提示词生成的 AI 视频。";
  view.next_action = NEXT_ACTION[record.status] ?? NEXT_ACTION.other;
  return view;
}

function checkProvider(record, settings) {
  if (record.providerFingerprint !== settings.providerFingerprint) {
    throw new PublicError("任务属于另一份供应商配置，请使用创建时的配置查询。");
  }
}

// context: {settings, provider, server (for roots), signal}
export async function createTask(context, args) {
  const { settings, provider } = context;
  const input = {
    request_id: args.request_id,
    prompt: args.prompt.trim(),
    model: args.model ?? settings.models[0],
    duration: args.duration ?? settings.defaultDuration,
    aspect_ratio: args.aspect_ratio ?? settings.aspectRatios[0],
  };
  if (
    !settings.models.includes(input.model) ||
    !settings.supportedDurations.includes(input.duration) ||
    !settings.aspectRatios.includes(input.aspect_ratio)
  ) {
    throw new PublicError("不支持该模型、时长或比例；请先调用 corvane_video_capabilities。");
  }
  return withTaskLock(settings.stateDir, input.request_id, async () => {
    if (recordExists(settings.stateDir, input.request_id)) {
      const stored = readRecord(settings.stateDir, input.request_id);
      if (stored.providerFingerprint !== settings.providerFingerprint) {
        throw new PublicError(
          "request_id 属于另一份供应商配置。本次未向上游提交；请使用创建时的配置核对旧任务，不要把这次冲突当作新的上游错误。",
        );
      }
      const changed = Object.keys(input).filter((name) => stored.input?.[name] !== input[name]);
      if (changed.length) {
        throw new PublicError(
          `request_id=${input.request_id} 已存在，改变的参数：${changed.join(", ")}；旧状态=${stored.status}。本次未向上游提交。同一请求需保留原参数；独立新请求应使用唯一 ID，旧任务结果不确定时先核对记录或获得用户明确重新生成授权。`,
        );
      }
      return taskView(stored, "local_record");
    }
    await outputFolder(settings, context.server);
    const record = {
      id: input.request_id,
      fingerprint: sha256(JSON.stringify(input)),
      providerFingerprint: settings.providerFingerprint,
      input,
      mode: settings.mode,
      status: "submitting",
      created_at: new Date().toISOString(),
    };
    writeRecord(settings.stateDir, record);
    try {
      const remote = await provider.create(input);
      record.remote = remote;
      record.status = remote.status;
      if (settings.seedance) record.last_checked_at = Date.now();
    } catch (error) {
      record.status = "unknown";
      record.error = error instanceof PublicError ? error.message : "提交结果不确定，请先核对供应商记录。";
    }
    writeRecord(settings.stateDir, record);
    return taskView(record, "submission_attempt");
  });
}

// Answers {record, queried}.
async function refresh(context, id, requery) {
  const { settings, provider } = context;
  const record = readRecord(settings.stateDir, id);
  checkProvider(record, settings);
  if (!record.remote) return { record, queried: false };
  const ended = record.status === "failed" || record.status === "cancelled";
  if (ended && !requery) return { record, queried: false };
  if (settings.seedance && (requery || record.status === "queued" || record.status === "running")) {
    if (Date.now() - (record.last_checked_at ?? 0) < settings.relay.pollIntervalMs) return { record, queried: false };
  }
  const remote = await provider.get(record.remote.id);
  record.remote = remote;
  record.status = remote.status;
  if (settings.seedance) record.last_checked_at = Date.now();
  writeRecord(settings.stateDir, record);
  return { record, queried: true };
}

async function statusPass(context, id, requery) {
  return withTaskLock(context.settings.stateDir, id, () => refresh(context, id, requery));
}

export async function taskStatus(context, args) {
  const { record, queried } = await statusPass(context, args.task_id, args.refresh_failed === true);
  return taskView(record, queried ? "upstream_query" : "local_record");
}

// The client no longer waits for an answer once it cancelled; this only ends the call.
const cancelled = () => new PublicError("等待已取消。");

export async function waitTask(context, args) {
  const { settings, signal } = context;
  const timeout = args.timeout_seconds ?? (settings.seedance ? 20 : 10);
  const deadline = Date.now() + timeout * 1000;
  const interval = settings.mode === "relay" ? settings.relay.pollIntervalMs : 1000;
  let asked = false;
  for (;;) {
    if (signal?.aborted) throw cancelled();
    const { record, queried } = await statusPass(context, args.task_id, false);
    asked = asked || queried;
    const view = taskView(record, asked ? "upstream_query" : "local_record");
    if (FINAL.has(record.status) || Date.now() >= deadline) return view;
    const pause = Math.max(1, Math.min(interval, deadline - Date.now()));
    try {
      await sleep(pause, undefined, signal ? { signal } : undefined);
    } catch {
      throw cancelled();
    }
    if (Date.now() >= deadline) return view;
  }
}

export async function listTasks(context, args) {
  const { stateDir } = context.settings;
  const offset = args.offset ?? 0;
  const limit = args.limit ?? 20;
  fs.mkdirSync(stateDir, { recursive: true, mode: 0o700 });
  const ids = fs
    .readdirSync(stateDir)
    .filter((name) => name.endsWith(".json") && ID_RULE.test(name.slice(0, -5)))
    .map((name) => name.slice(0, -5))
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const items = ids.slice(offset, offset + limit).map((id) => taskView(readRecord(stateDir, id), "local_record"));
  const more = offset + limit < ids.length;
  return { items, total_count: ids.length, offset, has_more: more, next_offset: more ? offset + limit : null };
}

const FILE_NAME = /^[a-zA-Z0-9_-]{1,80}\.mp4$/;
const DEVICE_NAME = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])\./i;
const TARGET_EXISTS = "同名文件已存在，请使用其他文件名；不会覆盖已有视频。";

function isLinkRefused(error) {
  return ["EPERM", "ENOTSUP", "EOPNOTSUPP", "ENOSYS"].includes(error?.code);
}

// Hard-link seam: tests replace it to act as a volume without hard links.
export const fileSystem = { link: (from, to) => fs.linkSync(from, to) };

// Publishes the finished temporary file under the target name without ever replacing a file:
// by hard link, or by an exclusive copy where the volume refuses hard links.
function publish(temporary, target) {
  try {
    fileSystem.link(temporary, target);
  } catch (error) {
    if (error.code === "EEXIST") throw new PublicError(TARGET_EXISTS);
    if (!isLinkRefused(error)) throw error;
    try {
      fs.copyFileSync(temporary, target, fs.constants.COPYFILE_EXCL);
    } catch (copyError) {
      if (copyError.code === "EEXIST") throw new PublicError(TARGET_EXISTS);
      fs.rmSync(target, { force: true });
      throw copyError;
    }
  }
}

async function* chunksOf(video) {
  if (Buffer.isBuffer(video)) {
    yield video;
    return;
  }
  if (!video.body) throw new PublicError("视频响应为空。");
  yield* video.body;
}

async function saveVideo(video, output, target) {
  const temporary = path.join(output.directory, `.partial-${randomUUID()}`);
  let fd;
  let open = false;
  try {
    fd = fs.openSync(temporary, "wx", 0o600);
    open = true;
    checkOpened(output, fd, temporary);
    const hash = createHash("sha256");
    const head = [];
    let total = 0;
    for await (const chunk of chunksOf(video)) {
      total += chunk.length;
      if (total > MAX_VIDEO_BYTES) throw new PublicError("视频超过本地 512 MiB 下载限制。");
      hash.update(chunk);
      if (head.length < 12) head.push(...chunk.subarray(0, 12 - head.length));
      fs.writeSync(fd, chunk);
    }
    if (total < 24 || Buffer.from(head.slice(4, 8)).toString("latin1") !== "ftyp") {
      throw new PublicError("下载结果不是有效的 MP4 容器，未保存。");
    }
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    open = false;
    publish(temporary, target);
    return { bytes: total, sha256: hash.digest("hex") };
  } finally {
    if (!Buffer.isBuffer(video)) await video.body?.cancel().catch(() => {});
    if (open) fs.closeSync(fd);
    fs.rmSync(temporary, { force: true });
  }
}

export async function downloadTask(context, args) {
  const { settings, provider } = context;
  if (args.filename !== undefined && (!FILE_NAME.test(args.filename) || DEVICE_NAME.test(args.filename))) {
    throw new PublicError("文件名只允许英文字母、数字、下划线和连字符，扩展名为 .mp4。");
  }
  return withTaskLock(settings.stateDir, args.task_id, async () => {
    const { record } = await refresh(context, args.task_id, false);
    if (record.status !== "succeeded" || !record.remote) throw new PublicError("任务尚未成功完成，请先查询或等待。");
    const output = await outputFolder(settings, context.server);
    prepareFolder(output);
    const { directory } = output;
    const target = path.join(directory, args.filename ?? `${record.id}.mp4`);
    if (fs.existsSync(target)) throw new PublicError(TARGET_EXISTS);
    const video = await provider.video(record.remote, context.signal);
    const saved = await saveVideo(video, output, target);
    return {
      task_id: record.id,
      mode: record.mode,
      demo: record.mode === "demo",
      file: target,
      bytes: saved.bytes,
      sha256: saved.sha256,
      note: record.mode === "demo" ? "本地固定演示素材，不是 AI 生成视频。" : "视频已保存到本地。",
    };
  });
}
