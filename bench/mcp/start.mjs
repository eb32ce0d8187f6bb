// Cold start of MCP servers up to the tools/list answer, over the SDK client on stdio.
//   node start.mjs RUNS NAME=SCRIPT [NAME=SCRIPT ...]
// Prints one line per server: "NAME median X ms".
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [runsText, ...servers] = process.argv.slice(2);
const runs = Number(runsText);
// The environments Corvane writes into the two entries (the video server in relay mode).
const env = { PATH: process.env.PATH, HOME: process.env.HOME, OPENAI_API_KEY: "k", IMAGE_GEN_MODEL: "m",
  CORVANE_IMAGE_STATE_DIR: `${process.env.HOME}/tasks`, CORVANE_VIDEO_MODE: "relay",
  CORVANE_VIDEO_API_FORMAT: "pellow-seedance", CORVANE_VIDEO_BASE_URL: "https://localhost/v1",
  CORVANE_VIDEO_API_KEY: "k", CORVANE_VIDEO_MODEL: "m", CORVANE_VIDEO_RESOLUTION: "720p",
  CORVANE_VIDEO_STATE_DIR: `${process.env.HOME}/video-tasks` };

async function once(script) {
  const started = process.hrtime.bigint();
  const client = new Client({ name: "bench", version: "1" });
  await client.connect(new StdioClientTransport({ command: process.execPath, args: [script], env, stderr: "ignore" }));
  await client.listTools();
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
  await client.close();
  return elapsed;
}

for (const pair of servers) {
  const [name, script] = pair.split("=");
  const times = [];
  for (let i = 0; i < runs; i += 1) times.push(await once(script));
  times.sort((a, b) => a - b);
  console.log(`${name} median ${times[Math.floor(times.length / 2)].toFixed(1)} ms`);
}
