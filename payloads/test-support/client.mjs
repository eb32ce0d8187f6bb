// Starts a server package the way Claude Code does: the SDK client over stdio, with roots.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ListRootsRequestSchema } from "@modelcontextprotocol/sdk/types.js";
import { pathToFileURL } from "node:url";

// roots: list of folders, or null to declare no roots capability; args follow the script.
export async function connect({ script, args = [], command = process.execPath, env, cwd, roots = null }) {
  const client = new Client({ name: "corvane-test", version: "1.0.0" }, { capabilities: roots ? { roots: {} } : {} });
  if (roots) {
    client.setRequestHandler(ListRootsRequestSchema, async () => ({
      roots: roots.map((folder) => ({ uri: pathToFileURL(folder).href, name: "project" })),
    }));
  }
  const transport = new StdioClientTransport({ command, args: [script, ...args], env, cwd, stderr: "pipe" });
  let stderr = "";
  transport.stderr?.on("data", (chunk) => {
    stderr += chunk;
  });
  await client.connect(transport);
  return { client, stderr: () => stderr, close: () => client.close() };
}

export function resultOf(answer) {
  if (answer.isError) throw new Error(`tool error: ${answer.content[0].text}`);
  return answer.structuredContent.result;
}
