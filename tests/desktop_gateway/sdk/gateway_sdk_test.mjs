// The official Anthropic SDK as Claude Desktop's stand-in: the real program (corvane-invoke)
// turns the route on and serves its local gateway; the SDK asks it for a streamed message,
// which the gateway forwards to a local Anthropic-compatible provider and streams back.
//
// node gateway_sdk_test.mjs [--wine WINE_RUN] CORVANE_INVOKE
// With --wine the program is the Windows build's, run under Wine through WINE_RUN (the Windows
// tests' runner); the SDK stays on this machine's Node and reaches it over loopback.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import Anthropic from '@anthropic-ai/sdk';

const args = process.argv.slice(2);
let wineRun = null;
if (args[0] === '--wine') {
  wineRun = args[1];
  args.splice(0, 2);
}
const invoke = args[0];
if (!invoke) {
  console.error('usage: node gateway_sdk_test.mjs [--wine WINE_RUN] CORVANE_INVOKE');
  process.exit(2);
}

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
  throw new Error(message);
}
function expectEqual(got, want, what) {
  if (JSON.stringify(got) !== JSON.stringify(want)) fail(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

// A path as the program sees it: Wine shows this machine's / as drive Z:.
const forProgram = (p) => (wineRun ? `Z:${p.replaceAll('/', '\\')}` : p);

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// The provider: an Anthropic-compatible streamed answer, and a record of what reached it.
const seen = [];
const events = [
  ['message_start', { type: 'message_start', message: { id: 'msg_local_1', type: 'message', role: 'assistant', model: 'glm-4.6', content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 5, output_tokens: 1 } } }],
  ['content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }],
  ['ping', { type: 'ping' }],
  ['content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: '你好' } }],
  ['content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: '，世界' } }],
  ['content_block_stop', { type: 'content_block_stop', index: 0 }],
  ['message_delta', { type: 'message_delta', delta: { stop_reason: 'end_turn', stop_sequence: null }, usage: { output_tokens: 4 } }],
  ['message_stop', { type: 'message_stop' }],
];
const upstream = http.createServer((req, res) => {
  let body = '';
  req.setEncoding('utf8');
  req.on('data', (d) => (body += d));
  req.on('end', async () => {
    seen.push({ method: req.method, url: req.url, headers: req.headers, body });
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache', 'request-id': 'req_local_1' });
    for (const [name, data] of events) {
      res.write(`event: ${name}\ndata: ${JSON.stringify(data)}\n\n`);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    res.end();
  });
});
await new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));
const upstreamPort = upstream.address().port;

// The Windows test run names its folder as the Windows programs see it (Z:\...).
const testTmp = (process.env.CORVANE_TEST_TMP || '').replace(/^z:(\\.*)$/i, (_, rest) => rest.replaceAll('\\', '/'));
const base = testTmp || os.tmpdir();
fs.mkdirSync(base, { recursive: true });
const root = fs.mkdtempSync(path.join(base, 'gateway-sdk-'));
const gatewayPort = await freePort();
const settingsFile = path.join(root, 'settings.json');
fs.writeFileSync(settingsFile, JSON.stringify({ 'desktop.gateway_port': gatewayPort }));

// The program's folders all inside this run's own; no proxy between it and the provider.
const home = path.join(root, 'home');
for (const dir of ['AppData/Roaming', 'AppData/Local', '.config', '.local/share', '.cache', 'tmp']) {
  fs.mkdirSync(path.join(home, dir), { recursive: true });
}
const env = { ...process.env };
for (const name of ['http_proxy', 'HTTP_PROXY', 'https_proxy', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY']) delete env[name];
Object.assign(env, {
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, '.config'),
  XDG_DATA_HOME: path.join(home, '.local/share'),
  XDG_CACHE_HOME: path.join(home, '.cache'),
  USERPROFILE: forProgram(home),
  APPDATA: forProgram(path.join(home, 'AppData/Roaming')),
  LOCALAPPDATA: forProgram(path.join(home, 'AppData/Local')),
  CORVANE_AUTOMATION: '1',
  CORVANE_TEST_SETTINGS: forProgram(settingsFile),
  no_proxy: '127.0.0.1,localhost',
  NO_PROXY: '127.0.0.1,localhost',
});
if (!wineRun) Object.assign(env, { TMPDIR: path.join(home, 'tmp') });

const provider = { id: 'local', name: 'Local', baseUrl: `http://127.0.0.1:${upstreamPort}/api`, apiKey: 'sk-upstream', model: 'glm-4.6' };
const command = wineRun ? 'sh' : invoke;
const commandArgs = [...(wineRun ? [wineRun, invoke] : []),
  'set_claude_desktop_route', JSON.stringify({ enabled: true, desktopProvider: provider }), '--hold', '120'];
const child = spawn(command, commandArgs, { env, stdio: ['ignore', 'pipe', 'pipe'] });
let stderr = '';
child.stderr.on('data', (d) => (stderr += d));
const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
const stop = () => {
  if (child.exitCode === null) child.kill('SIGKILL');
};
process.on('exit', stop);
const overall = setTimeout(() => {
  console.error(`FAIL: no result within 120 s\n${stderr}`);
  stop();
  process.exit(1);
}, 120_000);

try {
  // The command's answer: the route is on and the entry Claude Desktop reads is written.
  const lines = readline.createInterface({ input: child.stdout });
  let answered = false;
  const first = await Promise.race([
    new Promise((resolve) => lines.once('line', (line) => {
      answered = true;
      resolve(line);
    })),
    exited.then((e) => (answered ? null : fail(`corvane-invoke ended before answering (${JSON.stringify(e)}): ${stderr}`))),
  ]);
  const answer = JSON.parse(first.startsWith('error ') ? fail(`the command failed: ${first}`) : first);
  expectEqual(answer.ok, true, 'the route answer');
  // The entry in Claude Desktop's config library, under the program's LocalAppData (Wine may
  // keep its prefix's own instead of the one given).
  const localAppData = [path.join(home, 'AppData/Local')];
  if (wineRun && process.env.CORVANE_WINEPREFIX) {
    localAppData.push(path.join(process.env.CORVANE_WINEPREFIX, 'drive_c/users', os.userInfo().username, 'AppData/Local'));
  }
  const library = localAppData.map((d) => path.join(d, 'Claude-3p/configLibrary')).find((d) => fs.existsSync(path.join(d, '_meta.json')));
  if (!library) fail(`no Claude Desktop config library written under ${localAppData.join(' or ')}`);
  const applied = JSON.parse(fs.readFileSync(path.join(library, '_meta.json'), 'utf8')).appliedId;
  const entry = JSON.parse(fs.readFileSync(path.join(library, `${applied}.json`), 'utf8'));
  expectEqual(entry.inferenceGatewayBaseUrl, `http://127.0.0.1:${gatewayPort}/claude-desktop`, 'the gateway address');

  // As Claude Desktop calls it: the entry's address and key.
  const client = new Anthropic({ baseURL: entry.inferenceGatewayBaseUrl, apiKey: entry.inferenceGatewayApiKey, maxRetries: 0, timeout: 60_000 });
  const stream = client.messages.stream({ model: 'claude-sonnet-4-6', max_tokens: 64, messages: [{ role: 'user', content: '你好' }] });
  const pieces = [];
  stream.on('text', (text) => pieces.push(text));
  const message = await stream.finalMessage();
  expectEqual(pieces, ['你好', '，世界'], 'the streamed text pieces');
  expectEqual(message.content.map((c) => [c.type, c.text]), [['text', '你好，世界']], 'the final content');
  expectEqual(message.stop_reason, 'end_turn', 'the stop reason');
  expectEqual(message.usage.output_tokens, 4, 'the output tokens');

  // What reached the provider: its own path, key and model.
  expectEqual(seen.length, 1, 'requests at the provider');
  expectEqual([seen[0].method, seen[0].url], ['POST', '/api/v1/messages'], 'the provider request');
  expectEqual(seen[0].headers.authorization, 'Bearer sk-upstream', 'the provider key');
  const sent = JSON.parse(seen[0].body);
  expectEqual([sent.model, sent.stream, sent.messages.length, sent.messages[0].role, sent.messages[0].content],
    ['glm-4.6', true, 1, 'user', '你好'], 'the forwarded body');

  // A plain (not streamed) call through the SDK gets the provider's error status as its own.
  upstream.removeAllListeners('request');
  upstream.on('request', (req, res) => {
    req.resume();
    req.on('end', () => {
      res.writeHead(429, { 'content-type': 'application/json', 'retry-after': '7' });
      res.end(JSON.stringify({ type: 'error', error: { type: 'rate_limit_error', message: 'slow down' } }));
    });
  });
  let refused = null;
  try {
    await client.messages.create({ model: 'claude-haiku-4-5', max_tokens: 8, messages: [{ role: 'user', content: 'x' }] });
  } catch (e) {
    refused = e;
  }
  if (!(refused instanceof Anthropic.RateLimitError)) fail(`expected a RateLimitError, got ${refused}`);
  expectEqual(refused.error?.error?.message, 'slow down', 'the provider error passed through');
  console.log(`ok: streamed "${message.content[0].text}" through the gateway on port ${gatewayPort}${wineRun ? ' (Windows program under Wine)' : ''}`);
} catch (e) {
  if (!process.exitCode) console.error(`FAIL: ${e.stack || e}`);
  if (stderr) console.error(stderr);
  process.exitCode = 1;
} finally {
  clearTimeout(overall);
  stop();
  await exited;
  upstream.close();
  fs.rmSync(root, { recursive: true, force: true });
}
