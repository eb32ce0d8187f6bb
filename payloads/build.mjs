// Builds the MCP server packages: bundles each server with esbuild, then writes a deflate zip
// (fixed order, fixed date, no folder entries) and its manifest. The output depends only on the
// sources, the locked packages and the options, so two builds give identical bytes.
//
//   node build.mjs --out DIR --image-base-url URL --relay-host HOST --storage-host HOST [--cpp FILE]
// --relay-host is the Pellow relay's API host known to the video server; --storage-host the
// object-storage host of the video manifest's download address. With --cpp it also writes the
// C++ source that embeds the packages (mcp/embedded_packages.h).
import { build } from "esbuild";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { writeZip } from "./zip.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

function options(argv) {
  const result = {};
  for (let i = 2; i < argv.length; i += 2) result[argv[i].replace(/^--/, "")] = argv[i + 1];
  if (!result.out || !result["image-base-url"] || !result["relay-host"] || !result["storage-host"]) {
    throw new Error("usage: build.mjs --out DIR --image-base-url URL --relay-host HOST --storage-host HOST [--cpp FILE]");
  }
  return result;
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const BANNER = 'import{createRequire as __corvaneRequire}from"node:module";const require=__corvaneRequire(import.meta.url);';

// entry: a source file, or {file, resolveDir} for a script without a .js name.
async function bundle(entry, define) {
  const source =
    typeof entry === "string"
      ? { entryPoints: [entry] }
      : { stdin: { contents: fs.readFileSync(path.join(here, entry.file), "utf8"), resolveDir: path.join(here, path.dirname(entry.file)), sourcefile: entry.file, loader: "js" } };
  const result = await build({
    ...source,
    bundle: true,
    minify: true,
    legalComments: "none",
    platform: "node",
    format: "esm",
    target: "node22",
    write: false,
    metafile: true,
    banner: { js: BANNER },
    define,
    logLevel: "warning",
    absWorkingDir: here,
  });
  return { code: Buffer.from(result.outputFiles[0].contents), metafile: result.metafile };
}

function packageOf(input) {
  const match = input.match(/node_modules\/((?:@[^/]+\/)?[^/]+)\//);
  return match ? match[1] : null;
}

function licenceText(name) {
  const folder = path.join(here, "node_modules", name);
  const file = fs.readdirSync(folder).find((f) => /^licen[cs]e(\.(md|txt))?$/i.test(f));
  return fs.readFileSync(path.join(folder, file));
}

// NOTICE.txt names every bundled package besides the two whose licences ship beside it.
function noticeText(title, ...metafiles) {
  const names = new Set();
  for (const input of metafiles.flatMap((metafile) => Object.keys(metafile.inputs))) {
    const name = packageOf(input);
    if (name && name !== "@modelcontextprotocol/sdk" && name !== "zod") names.add(name);
  }
  const lines = [`${title}`, "", "This package bundles the following open-source packages:", ""];
  lines.push("- @modelcontextprotocol/sdk (see LICENSE-MCP.txt)", "- zod (see LICENSE-ZOD.txt)");
  for (const name of [...names].sort()) {
    const meta = JSON.parse(fs.readFileSync(path.join(here, "node_modules", name, "package.json"), "utf8"));
    lines.push(`- ${name} ${meta.version} (${meta.license ?? "see package"})`);
  }
  return Buffer.from(lines.join("\n") + "\n");
}

function packageJson(fields) {
  return Buffer.from(JSON.stringify(fields, null, 2) + "\n");
}

function writeOutput(out, name, files) {
  const sorted = Object.keys(files).sort((a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b))));
  const zip = writeZip(sorted.map((file) => ({ name: file, data: files[file] })));
  const digests = {};
  for (const file of sorted) digests[file] = sha256(files[file]);
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, `${name}.zip`), zip);
  return { zip, digests };
}

async function buildImage(out, baseUrl) {
  const { code, metafile } = await bundle("corvane-image/src/index.js", {
    __CORVANE_IMAGE_BASE_URL__: JSON.stringify(baseUrl),
  });
  const version = "0.1.1";
  const files = {
    "dist/index.js": code,
    "package.json": packageJson({
      name: "corvane-image-mcp-server",
      version,
      private: true,
      type: "module",
      engines: { node: ">=22" },
    }),
    "NOTICE.txt": noticeText("Corvane image MCP server", metafile),
    "LICENSE-MCP.txt": licenceText("@modelcontextprotocol/sdk"),
    "LICENSE-ZOD.txt": licenceText("zod"),
  };
  const { zip, digests } = writeOutput(out, "corvane-image", files);
  const manifest = { id: "corvane-image", version, sha256: sha256(zip), files: digests };
  fs.writeFileSync(path.join(out, "corvane-image.json"), JSON.stringify(manifest, null, 2));
}

const VIDEO_VERSION = "0.3.2";

async function buildVideo(out, relayHost, storageHost) {
  const define = { __CORVANE_RELAY_HOST__: JSON.stringify(relayHost) };
  const server = await bundle("corvane-video/src/index.js", define);
  const check = await bundle({ file: "corvane-video/scripts/check-connection" }, define);
  const files = {
    "dist/index.js": server.code,
    "dist/check.mjs": check.code,
    "package.json": packageJson({
      name: "corvane-video-mcp",
      version: VIDEO_VERSION,
      private: true,
      type: "module",
      engines: { node: ">=22" },
    }),
    "fixtures/demo.mp4": fs.readFileSync(path.join(here, "corvane-video/fixtures/demo.mp4")),
    "NOTICE.txt": noticeText("Corvane video MCP server", server.metafile, check.metafile),
    "LICENSE-MCP.txt": licenceText("@modelcontextprotocol/sdk"),
    "LICENSE-ZOD.txt": licenceText("zod"),
  };
  const { zip, digests } = writeOutput(out, "corvane-video", files);
  const manifest = {
    id: "corvane-video",
    version: VIDEO_VERSION,
    sha256: sha256(zip),
    downloadUrl: `https://${storageHost}/%E7%8E%AF%E5%A2%83/corvane-video-${VIDEO_VERSION}.zip`,
    files: digests,
  };
  fs.writeFileSync(path.join(out, "corvane-video.json"), JSON.stringify(manifest, null, 2));
}

function cppArray(name, bytes) {
  const rows = [];
  for (let i = 0; i < bytes.length; i += 24) rows.push(Array.from(bytes.subarray(i, i + 24), (b) => `${b}`).join(","));
  return `const unsigned char ${name}[] = {\n${rows.join(",\n")}${bytes.length ? "" : "0"}\n};\n`;
}

function writeCpp(file, out) {
  const image = fs.readFileSync(path.join(out, "corvane-image.zip"));
  const manifest = fs.readFileSync(path.join(out, "corvane-image.json"));
  const video = fs.readFileSync(path.join(out, "corvane-video.zip"));
  const videoManifest = fs.readFileSync(path.join(out, "corvane-video.json"));
  const text = [
    "// Generated by payloads/build.mjs; do not edit.",
    '#include "mcp/embedded_packages.h"',
    "namespace corvane::mcp {",
    "namespace {",
    cppArray("image_package", image),
    cppArray("image_manifest", manifest),
    cppArray("video_package", video),
    cppArray("video_manifest", videoManifest),
    "}  // namespace",
    "std::string_view embedded_image_package() {",
    `  return {reinterpret_cast<const char*>(image_package), ${image.length}};`,
    "}",
    "std::string_view embedded_image_manifest() {",
    `  return {reinterpret_cast<const char*>(image_manifest), ${manifest.length}};`,
    "}",
    "std::string_view embedded_video_package() {",
    `  return {reinterpret_cast<const char*>(video_package), ${video.length}};`,
    "}",
    "std::string_view embedded_video_manifest() {",
    `  return {reinterpret_cast<const char*>(video_manifest), ${videoManifest.length}};`,
    "}",
    "}  // namespace corvane::mcp",
    "",
  ].join("\n");
  fs.mkdirSync(path.dirname(file), { recursive: true });
  if (!fs.existsSync(file) || fs.readFileSync(file, "utf8") !== text) fs.writeFileSync(file, text);
}

const args = options(process.argv);
const out = path.resolve(args.out);
await buildImage(out, args["image-base-url"]);
await buildVideo(out, args["relay-host"], args["storage-host"]);
if (args.cpp) writeCpp(path.resolve(args.cpp), out);
