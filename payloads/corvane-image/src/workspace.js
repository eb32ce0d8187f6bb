// Finding the current project and preparing its images folder.
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chosenRoot, installationFolder, isInside, keptRoots, staysInside, workingFolder } from "../../shared/roots.js";
import { ImageError, WorkspaceError } from "./errors.js";

export { isInside };

// The version folder of the installed component: the folder above dist/.
export function excludedFolder(scriptUrl) {
  return installationFolder(path.dirname(path.dirname(fileURLToPath(scriptUrl))));
}

export async function findProject(server, excluded) {
  const working = workingFolder();
  const kept = await keptRoots(server, excluded);
  let project = chosenRoot(kept, working);
  let source = "mcp_root";
  if (!project) {
    if (kept.length > 1) {
      throw new WorkspaceError("客户端提供了多个工作区，无法确定当前项目。请从目标项目文件夹启动 Claude Code，或只提供当前项目的 MCP roots。未提交生图请求。");
    }
    if (!working || isInside(excluded, working)) {
      throw new WorkspaceError("无法确定当前工作区，不能把 MCP 组件安装目录当作项目。请从项目文件夹启动 Claude Code。未提交生图请求。");
    }
    project = working;
    source = "cwd";
  }
  const images = path.join(project, "images");
  if (!staysInside(project, images)) {
    throw new WorkspaceError("当前项目的 images 位置不是文件夹，或链接到了项目外。请检查后重试；未提交生图请求。");
  }
  return { directory: images, source };
}

function probe(folder) {
  fs.accessSync(folder, fs.constants.W_OK);
  const file = path.join(folder, `.corvane-write-${randomUUID()}`);
  const fd = fs.openSync(file, "wx", 0o600);
  fs.closeSync(fd);
  fs.unlinkSync(file);
}

// Makes sure images/ exists inside the project and can be written.
export function prepareOutput(output) {
  const images = output.directory;
  const project = path.dirname(images);
  let realProject;
  try {
    realProject = fs.realpathSync(project);
  } catch {
    realProject = null;
  }
  if (realProject !== project) throw new ImageError("原工作区路径已变化，未提交请求。");
  fs.mkdirSync(images, { recursive: true });
  if (!isInside(project, fs.realpathSync(images))) throw new ImageError("images 目录指向了项目外，已停止操作。");
  probe(images);
}

// Makes images/YYYY/MM/DD and answers the day folder.
export function prepareDatedFolder(output, date) {
  prepareOutput(output);
  const realImages = fs.realpathSync(output.directory);
  let folder = output.directory;
  for (const part of date) {
    folder = path.join(folder, part);
    try {
      fs.mkdirSync(folder);
    } catch (error) {
      if (error.code !== "EEXIST") throw error;
    }
    if (!isInside(realImages, fs.realpathSync(folder))) throw new ImageError("日期目录指向了项目外，已停止保存。");
  }
  probe(folder);
  return folder;
}
