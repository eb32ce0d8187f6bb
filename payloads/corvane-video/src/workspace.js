// Where saved videos go: a configured folder, else the videos folder of the client's current
// project (MCP roots first, the working folder as fallback), never inside the installation.
import fs from "node:fs";
import path from "node:path";
import { chosenRoot, installationFolder, isInside, keptRoots, staysInside, workingFolder } from "../../shared/roots.js";
import { PublicError } from "./config.js";

const SEVERAL_ROOTS =
  "客户端提供了多个工作区，无法确定当前项目。请从目标项目文件夹启动 Claude Code，或让客户端只提供当前项目的 MCP roots。";
const NO_WORKSPACE =
  "无法自动确定当前工作区；进程目录位于视频组件安装目录或不可用。请从项目文件夹启动 Claude Code，或让客户端提供当前项目的 MCP roots。";
const NOT_A_FOLDER = "当前项目的 videos 位置不是文件夹，或链接到了项目外。请检查后重试。";
const LEFT_PROJECT = "videos 目录指向了项目外，已停止操作。";

function projectVideos(project, source) {
  const directory = path.join(project, "videos");
  if (!staysInside(project, directory)) throw new PublicError(NOT_A_FOLDER);
  return { directory, source, project };
}

// Answers {directory, source, project} (project only for a project's own videos folder); throws PublicError when no folder can be chosen.
export async function outputFolder(settings, server) {
  if (settings.outputDir !== undefined) return { directory: settings.outputDir, source: "configured" };
  const installation = installationFolder(settings.versionFolder);
  const working = workingFolder();
  const kept = await keptRoots(server, installation);
  if (kept.length) {
    const chosen = chosenRoot(kept, working);
    if (!chosen) throw new PublicError(SEVERAL_ROOTS);
    return projectVideos(chosen, "mcp_root");
  }
  if (working && !isInside(installation, working)) return projectVideos(working, "cwd");
  throw new PublicError(NO_WORKSPACE);
}

// Creates the output folder; a project's videos folder is checked again once it exists.
export function prepareFolder(output) {
  fs.mkdirSync(output.directory, { recursive: true });
  if (output.project !== undefined && !isInside(output.project, fs.realpathSync(output.directory))) {
    throw new PublicError(LEFT_PROJECT);
  }
}

// Checks that the file just opened as `fd` under the name `file` lies in the project, so a videos
// folder replaced by a link after the check above cannot take the video elsewhere.
export function checkOpened(output, fd, file) {
  if (output.project === undefined) return;
  const real = fs.realpathSync(file);
  const opened = fs.fstatSync(fd);
  const named = fs.statSync(real);
  if (!isInside(output.project, real) || opened.dev !== named.dev || opened.ino !== named.ino) {
    throw new PublicError(LEFT_PROJECT);
  }
}
