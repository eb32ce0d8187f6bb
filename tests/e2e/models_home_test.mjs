// The models screen and the home screen in the real window against the real back end, with the
// driven run's test settings sending DeepSeek's API host and the relay host to one local HTTPS
// server (throw-away CA made by openssl) that records what it is asked. Claude Code's and
// Claude Desktop's files land under the test home; links go to a recording xdg-open.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import {
  check,
  openRealWindow,
  recordingOpener,
  reloadPage,
  scenario,
  tempHome,
  until,
  windowShots,
} from './lib/harness.mjs';

const DEEPSEEK = 'api.deepseek.com';
const RELAY = 'pellow.com';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ENTRY_ID = '00000000-0000-4000-8000-000000286410';

function certificates(dir) {
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  ssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Corvane e2e CA',
    '-keyout', 'ca.key', '-out', 'ca.pem', '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  ssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', 'server.key', '-out', 'server.csr');
  fs.writeFileSync(path.join(dir, 'ext.cnf'), `subjectAltName=IP:127.0.0.1,DNS:${DEEPSEEK},DNS:${RELAY}\nextendedKeyUsage=serverAuth\n`);
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2',
    '-extfile', 'ext.cnf', '-out', 'server.pem');
  return { ca: path.join(dir, 'ca.pem'), key: fs.readFileSync(path.join(dir, 'server.key')), cert: fs.readFileSync(path.join(dir, 'server.pem')) };
}

// DeepSeek's model list and balance, and the relay's balance and grant revocation.
async function providerServer(tls) {
  const requests = [];
  const json = (res, status, body) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(body));
  };
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const host = (req.headers.host ?? '').replace(/:\d+$/, '');
    const url = new URL(req.url, 'https://x');
    requests.push({ method: req.method, host, path: url.pathname, headers: req.headers });
    if (host === DEEPSEEK && url.pathname === '/anthropic/v1/models') {
      return json(res, 200, { data: [{ id: 'deepseek-v4-pro' }, { id: 'deepseek-v4-flash' }] });
    }
    if (host === DEEPSEEK && url.pathname === '/user/balance') {
      return json(res, 200, { is_available: true, balance_infos: [{ currency: 'CNY', total_balance: '12.34', granted_balance: '0', topped_up_balance: '12.34' }] });
    }
    if (host === RELAY && url.pathname === '/api/corvane/balance') {
      return json(res, 200, { ok: true, balance: 12.5, name: '测试账户', username: 'tester', checkedAt: new Date().toISOString() });
    }
    if (host === RELAY && url.pathname === '/api/corvane/grants/current' && req.method === 'DELETE') return json(res, 200, { ok: true });
    json(res, 404, { error: 'not found' });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    requests,
    port: server.address().port,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

const freePort = () =>
  new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

const text = (driver) => driver.execute('return document.querySelector("main").innerText');
const waitText = (driver, wanted) => until(async () => (await text(driver)).includes(wanted), { what: wanted, timeoutMs: 30000 });
const clickButton = (driver, label, scope) =>
  driver.execute(
    `const b = [...document.querySelectorAll(arguments[1] + ' button')].find((e) => e.innerText.trim() === arguments[0] && !e.disabled);
     if (!b) return false; b.click(); return true;`,
    [label, scope],
  );

// A returning user (id and finished guide), then the page starts again.
async function returningUser(driver) {
  await reloadPage(driver, `localStorage.setItem('corvane-user-id', '0f6b3c1e-5a2d-4e8f-9b7a-1c2d3e4f5a6b');
    localStorage.setItem('corvane-install-guide-v1', JSON.stringify({completed: true, pending: false, request: null}));`);
  await until(() => driver.execute("return document.readyState === 'complete' && !!document.querySelector('.app-frame')"),
    { what: 'the shell', timeoutMs: 30000 });
}

await scenario('models and home screens in the real window', async (cleanup) => {
  const home = tempHome('models');
  home.env.CORVANE_AUTOMATION = '1';
  const opened = recordingOpener(home);
  const tls = certificates(home.root);
  const server = await providerServer(tls);
  cleanup(() => server.close());
  const gatewayPort = await freePort();
  const settingsFile = path.join(home.root, 'test-settings.json');
  fs.writeFileSync(settingsFile, JSON.stringify({
    'common.test_tls_trust_file': tls.ca,
    'common.test_connect_to': [`${DEEPSEEK}:443:127.0.0.1:${server.port}`, `${RELAY}:443:127.0.0.1:${server.port}`],
    'desktop.gateway_port': gatewayPort,
  }));
  home.env.CORVANE_TEST_SETTINGS = settingsFile;
  home.env.no_proxy = home.env.NO_PROXY = `127.0.0.1,localhost,::1,${DEEPSEEK},${RELAY}`;

  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);
  // The page's confirmations answer yes and are recorded.
  const answerConfirms = () => driver.execute('window.__questions = []; window.confirm = (q) => { window.__questions.push(q); return true; };');
  await answerConfirms();

  const find = async (xpath) => (await driver.cmd('POST', '/element', { using: 'xpath', value: xpath }))[ELEMENT];
  // The editor scrolls inside its own box: the element comes into view first.
  const click = async (xpath) => {
    const el = await find(xpath);
    await driver.execute("arguments[0].scrollIntoView({block: 'center'})", [{ [ELEMENT]: el }]);
    return driver.cmd('POST', `/element/${el}/click`, {});
  };
  const type = async (xpath, value) => {
    const el = await find(xpath);
    await driver.cmd('POST', `/element/${el}/clear`, {});
    await driver.cmd('POST', `/element/${el}/value`, { text: value });
  };
  const dialog = "//*[@role='dialog'][@aria-label='编辑供应商']";
  const field = (placeholder) => `${dialog}//input[@placeholder='${placeholder}']`;
  const shoot = windowShots(driver, home);
  const storedKeys = () =>
    driver.execute("return Object.entries(localStorage).filter(([k, v]) => /^(claude-|cc-switch-)/.test(k) && /\"(apiKey|authToken)\"/.test(v)).map(([k]) => k)");
  const gotoModels = async () => {
    await until(() => clickButton(driver, '模型', 'nav'), { what: 'the 模型 entry' });
    await waitText(driver, '我的供应商');
    await until(async () => !(await text(driver)).includes('正在读取本地配置…'), { what: 'the manager to load' });
  };
  const gotoHome = async () => {
    await until(() => clickButton(driver, '首页', 'nav'), { what: 'the 首页 entry' });
    await waitText(driver, '当前连接状态与账户概览');
  };
  const addPreset = async (name) => {
    await click("//button[normalize-space()='添加供应商']");
    await click(`//*[@role='dialog'][@aria-label='选择供应商']//button[.//strong[text()='${name}']]`);
    await until(() => driver.execute(`return !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue`, [dialog]), { what: 'the editor' });
  };
  const editorText = () => driver.execute(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue?.innerText ?? ''`, [dialog]);
  const waitEditor = (wanted) => until(async () => (await editorText()).includes(wanted), { what: wanted, timeoutMs: 30000 });

  // Claude Code: the DeepSeek preset, its model list and applying it.
  await gotoModels();
  await addPreset('DeepSeek');
  const key = 'sk-e2e-deepseek-0123456789';
  await type(field('填写 API Key'), key);
  await click(`${dialog}//button[normalize-space()='查询可用模型']`);
  await waitEditor(`找到 2 个模型 · https://${DEEPSEEK}/anthropic/v1/models`);
  const listed = server.requests.find((r) => r.path === '/anthropic/v1/models');
  check(listed && listed.headers['x-api-key'] === key, `model list request: ${JSON.stringify(listed?.headers)}`);
  await click(`${dialog}//button[normalize-space()='保存并使用']`);
  await waitEditor('Claude Code 当前使用 deepseek-v4-pro');
  await shoot('models-editor-window.png');
  const settings = readJson(path.join(home.home, '.claude', 'settings.json'));
  check(settings.env.ANTHROPIC_BASE_URL === `https://${DEEPSEEK}/anthropic` && settings.env.ANTHROPIC_MODEL === 'deepseek-v4-pro',
    `settings.json env: ${JSON.stringify({ ...settings.env, ANTHROPIC_AUTH_TOKEN: undefined })}`);
  check(settings.env.ANTHROPIC_AUTH_TOKEN === key || settings.env.ANTHROPIC_API_KEY === key, 'settings.json holds the key');
  const configFile = path.join(home.localappdata, 'Corvane', 'model-config.json');
  const config = fs.readFileSync(configFile, 'utf8');
  check(!config.includes(key), 'model-config.json holds the key in clear');
  check(readJson(configFile).providers.length === 1, `model-config.json: ${config}`);
  check((await storedKeys()).length === 0, `local storage keys: ${await storedKeys()}`);
  await click("//button[@aria-label='关闭编辑']");

  // Home: the provider in use and DeepSeek's balance; the recharge page in the system browser.
  await gotoHome();
  await waitText(driver, '¥12.34');
  const homeText = await text(driver);
  check(homeText.includes('DeepSeek') && homeText.includes('deepseek-v4-pro') && homeText.includes('额度充足，可以正常使用'), homeText);
  const balanceAsk = server.requests.find((r) => r.path === '/user/balance');
  check(balanceAsk && balanceAsk.headers.authorization === `Bearer ${key}`, `balance request: ${JSON.stringify(balanceAsk?.headers)}`);
  await shoot('home-window.png');
  await click("//button[normalize-space()='前往充值']");
  await until(() => opened().length > 0, { what: 'xdg-open with the balance page', timeoutMs: 15000 });
  check(JSON.stringify(opened()) === JSON.stringify([['https://platform.deepseek.com/balance']]), `opened ${JSON.stringify(opened())}`);

  // Claude Desktop: a direct gateway, then a model that needs the local route, then deleted.
  const library = path.join(home.localappdata, 'Claude-3p', 'configLibrary');
  const entryFile = path.join(library, `${ENTRY_ID}.json`);
  await gotoModels();
  await click("//button[.//strong[text()='Claude Desktop']]");
  await waitText(driver, '为 Claude Desktop 选择你的模型连接。');
  await until(async () => !(await text(driver)).includes('正在读取本地配置…'), { what: 'the desktop manager to load' });
  await addPreset('自定义网关');
  await type(field('https://gateway.example.com/anthropic'), 'https://gateway.e2e.test/anthropic');
  await type(field('填写 API Key'), 'sk-e2e-gateway');
  await click(`${dialog}//button[normalize-space()='手动填写']`);
  await type(field('输入模型 ID'), 'claude-sonnet-4-6');
  await click(`${dialog}//button[normalize-space()='保存并使用']`);
  await waitEditor('Claude Desktop 已配置为第三方网关直连');
  const shown = await driver.execute(`const s = document.querySelector('[role=dialog] .manager-status');
    return {lines: s.textContent.split('\\n'), space: getComputedStyle(s).whiteSpace}`);
  check(shown.lines.length === 2 && shown.space === 'pre-line', `the back end's message: ${JSON.stringify(shown)}`);
  check(readJson(entryFile).inferenceGatewayBaseUrl === 'https://gateway.e2e.test/anthropic', `entry: ${fs.readFileSync(entryFile, 'utf8')}`);

  await type(field('输入模型 ID'), 'glm-5');
  await click(`${dialog}//button[normalize-space()='保存并使用']`);
  await waitEditor('Corvane 会自动转换模型名称');
  const routed = `http://127.0.0.1:${gatewayPort}/claude-desktop`;
  await until(() => fs.existsSync(entryFile) && readJson(entryFile).inferenceGatewayBaseUrl === routed, { what: 'the routed entry' });
  const answer = await fetch(`${routed}/v1/models`).then((r) => r.status, (e) => String(e));
  check(typeof answer === 'number', `the gateway on ${gatewayPort}: ${answer}`);
  await click("//button[@aria-label='关闭编辑']");
  await gotoHome();
  await gotoModels();
  await click("//button[.//strong[text()='Claude Desktop']]");
  await until(async () => (await text(driver)).includes('glm-5') && !(await text(driver)).includes('正在读取本地配置…'), { what: 'the routed record' });
  check(!(await text(driver)).includes('尚未就绪'), `not-ready text: ${await text(driver)}`);
  await answerConfirms();
  await click("//button[@aria-label='删除 自定义网关']");
  await waitText(driver, '已删除 自定义网关');
  check(!fs.existsSync(entryFile), 'the entry file is gone');
  const desktopConfig = readJson(path.join(home.localappdata, 'Claude-3p', 'claude_desktop_config.json'));
  check(desktopConfig.deploymentMode === '1p', `Claude-3p config: ${JSON.stringify(desktopConfig)}`);

  // Relay: Claude Code on the relay host; the browser authorisation through its callback.
  fs.writeFileSync(path.join(home.home, '.claude', 'settings.json'), JSON.stringify({
    env: { ANTHROPIC_BASE_URL: `https://${RELAY}`, ANTHROPIC_AUTH_TOKEN: 'sk-e2e-relay', ANTHROPIC_MODEL: 'claude-sonnet-4-6' },
  }));
  await gotoHome();
  await waitText(driver, '授权 Corvane 读取账户余额');
  await click("//button[normalize-space()='授权读取记录']");
  await until(() => opened().length > 1, { what: 'xdg-open with the authorisation page', timeoutMs: 15000 });
  const authorize = new URL(opened()[1][0]);
  check(authorize.origin === `https://${RELAY}` && authorize.pathname === '/corvane/authorize', `authorise page ${authorize}`);
  const callback = new URL(authorize.searchParams.get('callback'));
  check(callback.hostname === '127.0.0.1' && callback.pathname === '/callback', `callback ${callback}`);
  const grant = randomBytes(20).toString('hex');
  callback.searchParams.set('state', authorize.searchParams.get('state'));
  callback.searchParams.set('grant', grant);
  const page = await fetch(callback).then((r) => r.text());
  check(page.includes('授权成功'), `callback page: ${page}`);
  const asked = server.requests.find((r) => r.path === '/api/corvane/balance');
  check(asked && asked.headers.authorization === `Bearer ${grant}`, `relay balance request: ${JSON.stringify(asked?.headers)}`);
  await waitText(driver, '账户已授权');
  const relayText = await text(driver);
  for (const wanted of ['测试账户', '¥12.50', '余额授权已就绪']) check(relayText.includes(wanted), `home: ${relayText}`);
  const authFile = path.join(home.localappdata, 'Corvane', 'pellow-balance-auth.json');
  check(!fs.readFileSync(authFile, 'utf8').includes(grant), 'the grant is stored in clear');
  await shoot('home-relay-window.png');

  await answerConfirms();
  await click("//button[normalize-space()='解除']");
  await waitText(driver, '已解除账户授权');
  check(server.requests.some((r) => r.method === 'DELETE' && r.path === '/api/corvane/grants/current' && r.headers.authorization === `Bearer ${grant}`),
    'the grant revocation');
  check(!fs.existsSync(authFile), 'the authorisation file is gone');
  const questions = await driver.execute('return window.__questions');
  check(JSON.stringify(questions) === JSON.stringify([`解除 ${RELAY} 账户授权？模型配置不会受到影响。`]), `questions ${JSON.stringify(questions)}`);
});
