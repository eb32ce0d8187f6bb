// The client's workspace folders as the MCP servers see them: MCP roots that are real folders
// outside the server's own installation.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export function isInside(folder, candidate) {
  const relative = path.relative(folder, candidate);
  return relative === "" || (!path.isAbsolute(relative) && relative !== ".." && !relative.startsWith(`..${path.sep}`));
}

// The real path of a folder, or null when it is no folder.
export function realFolder(folder) {
  try {
    const real = fs.realpathSync(folder);
    return fs.statSync(real).isDirectory() ? real : null;
  } catch {
    return null;
  }
}

// Whether a project's subfolder may be written: it is missing (made later), or it is a folder
// whose real path stays inside the project. A file there, or a link out of the project, fails.
export function staysInside(project, folder) {
  try {
    fs.lstatSync(folder);
  } catch {
    return true;
  }
  const real = realFolder(folder);
  return real !== null && isInside(project, real);
}

// The installation's real path (its absolute path when it cannot be resolved).
export function installationFolder(versionFolder) {
  try {
    return fs.realpathSync(versionFolder);
  } catch {
    return path.resolve(versionFolder);
  }
}

// The real path of the process's working folder, or null.
export function workingFolder() {
  try {
    return realFolder(process.cwd());
  } catch {
    return null;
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

// The distinct file: roots of the client (asked with a 3-second limit; any failure counts as
// none) that are existing folders outside `installation`.
export async function keptRoots(server, installation) {
  const kept = [];
  for (const root of await clientRoots(server)) {
    const folder = rootFolder(root);
    if (folder && !isInside(installation, folder) && !kept.includes(folder)) kept.push(folder);
  }
  return kept;
}

// The root holding the working folder (the longest such), else the only root, else null.
export function chosenRoot(kept, working) {
  const containing = working ? kept.filter((root) => isInside(root, working)) : [];
  containing.sort((a, b) => b.length - a.length);
  return containing[0] ?? (kept.length === 1 ? kept[0] : null);
}
