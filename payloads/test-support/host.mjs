// Starts a server from its entry in .claude.json as Claude Code does and runs tool calls.
//   node host.mjs CONFIG SERVER_ID PROJECT CALLS_JSON
// Prints {"instructions", "results": [...]} as one JSON line.
import fs from "node:fs";
import { connect } from "./client.mjs";

const [config, id, project, callsJson] = process.argv.slice(2);
const entry = JSON.parse(fs.readFileSync(config, "utf8")).mcpServers[id];
const session = await connect({
  script: entry.args[0],
  command: entry.command,
  env: { PATH: process.env.PATH, HOME: process.env.HOME, TZ: process.env.TZ ?? "", ...entry.env },
  cwd: project,
  roots: [project],
});
const results = [];
for (const call of JSON.parse(callsJson)) {
  const answer = await session.client.callTool(call);
  results.push(answer.isError ? { error: answer.content[0].text } : answer.structuredContent.result);
}
console.log(JSON.stringify({ instructions: session.client.getInstructions(), results, stderr: session.stderr() }));
await session.close();
