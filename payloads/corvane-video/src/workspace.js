// Where saved videos go: a configured folder, else the videos folder of the client's current
// project (MCP roots first, the working folder as fallback), never inside the installation.
import path from "node:path";
import { chosenRoot, installationFolder, isInside, keptRoots, workingFolder } from "../../shared/roots.js";
import { PublicError } from "./config.js";

const SEVERAL_ROOTS =
  "客户端提供了多个工作区，无法确定当前项目。请从目标项目文件夹启动 Claude Code，或让客户端只提供当前项目的 MCP roots。";
const NO_WORKSPACE =
  "无法自动确定当前工作区；进程目录位于视频组件安装目录或不可用。请从项目文件夹启动 Claude Code，或让客户端提供当前项目的 MCP roots。";

// Answers {directory, source}; throws PublicError when no folder can be chosen.
export async function outputFolder(settings, server) {
  if (settings.outputDir !== undefined) return { directory: settings.outputDir, source: "configured" };
  const installation = installationFolder(settings.versionFolder);
  const working = workingFolder();
  const kept = await keptRoots(server, installation);
  if (kept.length) {
    const chosen = chosenRoot(kept, working);
    if (!chosen) throw new PublicError(SEVERAL_ROOTS);
    return { directory: path.join(chosen, "videos"), source: "mcp_root" };
  }
  if (working && !isInside(installation, working)) return { directory: path.join(working, "videos"), source: "cwd" };
  throw new PublicError(NO_WORKSPACE);
}
