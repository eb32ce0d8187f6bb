// Where saved videos go: a configured folder, else the videos folder of the client's current
// project (MCP roots first, the working folder as fallback), never inside the installation.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { PublicError } from "./config.js";

const SEVERAL_ROOTS =
  "客户端提供了多个工作区，无法确定当前项目。请从目标项目文件夹启动 Claude Code，或让客户端只提供当前项目的 MCP roots。";
const NO_WORKSPACE =
  "无法自动确定当前工作区；进程目录位于视频组件安装目录或不可用。请从项目文件夹启动 Claude Code，或让客户端提供当前项目的 MCP roots。";

export function isInside(folder, candidate) {
  const relative = path.relative(folder, candidate);
  return relative === "" || (!path.isAbsolute(relative) && relative !== ".." && !relative.startsWith(`..${path.sep}`));
}

function realFolder(folder) {
  try {
    const real = fs.realpathSync(folder);
    return fs.statSync(real).isDirectory() ? real : null;
  } catch {
    return null;
  }
}

function installationOf(versionFolder) {
  try {
    return fs.realpathSync(versionFolder);
  } catch {
    return path.resolve(versionFolder);
  }
}

async function clientRoots(server) {
  if (!server || !server.getClientCapabilities()?.roots) return [];
  try {
    const answer = await server.listRoots(undefined, { timeout: 3000 });
    return Array.isArray(answer.roots) ? answer.roots : [];
  } catch {
    return [];
  }
}

function rootFolder(root) {
  try {
    const url = new URL(root.uri);
    if (url.protocol !== "file:" || url.search || url.hash) return null;
    return realFolder(fileURLToPath(url));
  } catch {
    return null;
  }
}

// Answers {directory, source}; throws PublicError when no folder can be chosen.
export async function outputFolder(settings, server) {
  if (settings.outputDir !== undefined) return { directory: settings.outputDir, source: "configured" };
  const installation = installationOf(settings.versionFolder);
  let working = null;
  try {
    working = realFolder(process.cwd());
  } catch {
    working = null;
  }
  const kept = [];
  for (const root of await clientRoots(server)) {
    const folder = rootFolder(root);
    if (folder && !isInside(installation, folder) && !kept.includes(folder)) kept.push(folder);
  }
  if (kept.length) {
    const containing = working ? kept.filter((root) => isInside(root, working)) : [];
    containing.sort((a, b) => b.length - a.length);
    const chosen = containing[0] ?? (kept.length === 1 ? kept[0] : null);
    if (!chosen) throw new PublicError(SEVERAL_ROOTS);
    return { directory: path.join(chosen, "videos"), source: "mcp_root" };
  }
  if (working && !isInside(installation, working)) return { directory: path.join(working, "videos"), source: "cwd" };
  throw new PublicError(NO_WORKSPACE);
}
