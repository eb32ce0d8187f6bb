// Offline in the real window: the driven run's test settings send every service host the
// screens reach to a closed port on 127.0.0.1, and the environment's proxies are closed ports
// too. Each failure the screens show (the check row, the footer's update check, a tool
// install, a companion install, a model query, a balance query) names a Chinese reason and a
// host, never an address's path or query, the proxy's address or the network library's words.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { check, openRealWindow, scenario, tempHome, until, windowShots } from './lib/harness.mjs';
import { clickButton, gotoInstall, placeStandin, returningUser, text, waitText } from './lib/install_machine.mjs';

const DEEPSEEK = 'api.deepseek.com';
const HOSTS = ['update.corvane.com', 'corvane-1250000000.cos.ap-guangzhou.myqcloud.com', DEEPSEEK, 'pellow.com'];
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const REASON = /^(无法连接服务器|连接超时|无法解析域名|无法解析代理服务器域名|代理拒绝连接：\d{3} [^（）]+|代理连接失败|证书验证失败|安全连接失败|连接被中断|服务器返回 HTTP \d{3}|网络请求失败)（([a-z0-9-]+\.)+[a-z]{2,}）$/;
// An address, a query, a port (the proxy's above all) or the network library's own words.
const LEAKS = /https?:|\/\/|[?&]\w+=|127\.0\.0\.1|:\d{1,5}\b|\bport\b|curl|couldn't|failed to connect|timed out|error sending|for url/i;

const closedPort = () =>
  new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

// The failure `shown` begins with `prefix`; none of its parts (split at "；") shows an address
// (beyond, where `addressed`, the one a part names before its "："), a port or the library's
// words, and at least one ends in a client text: a reason and a host. A part may also be one
// of the program's own sentences that carries no client text.
function expectPlain(what, shown, prefix, { addressed = false } = {}) {
  check(shown.startsWith(prefix), `${what}: ${JSON.stringify(shown)} does not start with ${prefix}`);
  let reasons = 0;
  for (let part of shown.slice(prefix.length).split('；')) {
    part = part.trim();
    if (addressed) {
      const at = part.indexOf('：');
      check(/^https:\/\//.test(part) && at > 0, `${what}: the address tried in ${JSON.stringify(part)}`);
      part = part.slice(at + 1);
    }
    check(!LEAKS.test(part), `${what}: ${JSON.stringify(part)} shows an address, a port or the library's words`);
    const starts = [0, ...[...part].flatMap((c, i) => (c === '：' ? [i + 1] : []))];
    const chars = [...part];
    const reason = starts.map((i) => chars.slice(i).join('')).find((tail) => REASON.test(tail));
    if (reason) reasons += 1;
    else check(!addressed, `${what}: no reason with its host in ${JSON.stringify(part)} (of ${JSON.stringify(shown)})`);
  }
  check(reasons > 0, `${what}: no reason with its host in ${JSON.stringify(shown)}`);
  console.log(`${what}: ${shown}`);
}

await scenario('network failures in the real window', async (cleanup) => {
  const home = tempHome('network');
  home.env.CORVANE_AUTOMATION = '1';
  const root = path.join(home.root, 'tools');
  fs.mkdirSync(path.join(root, 'Downloads'), { recursive: true });
  fs.mkdirSync(path.join(home.appdata, 'Corvane'), { recursive: true });
  fs.writeFileSync(path.join(home.appdata, 'Corvane', 'install-root.txt'), root);
  placeStandin(path.join(home.bin, 'powershell.exe'), {});
  // Claude Code on DeepSeek: the home screen asks for its balance.
  fs.mkdirSync(path.join(home.home, '.claude'), { recursive: true });
  fs.writeFileSync(path.join(home.home, '.claude', 'settings.json'), JSON.stringify({
    env: { ANTHROPIC_BASE_URL: `https://${DEEPSEEK}/anthropic`, ANTHROPIC_AUTH_TOKEN: 'sk-e2e-offline', ANTHROPIC_MODEL: 'deepseek-v4-pro' },
  }));
  const closed = await closedPort();
  const settingsFile = path.join(home.root, 'test-settings.json');
  fs.writeFileSync(settingsFile, JSON.stringify({
    'common.test_connect_to': HOSTS.map((h) => `${h}:443:127.0.0.1:${closed}`),
  }));
  home.env.CORVANE_TEST_SETTINGS = settingsFile;
  home.env.no_proxy = home.env.NO_PROXY = `127.0.0.1,localhost,::1,${HOSTS.join(',')}`;

  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);
  const shoot = windowShots(driver, home);
  const read = (selector) => driver.execute('return document.querySelector(arguments[0])?.innerText ?? ""', [selector]);
  // The enabled button of that label on the card whose title starts with `name`.
  const clickOnCard = (cards, name, label) =>
    driver.execute(
      `const c = [...document.querySelectorAll(arguments[0])].find((e) => e.querySelector('h3')?.innerText.startsWith(arguments[1]));
       const b = c && [...c.querySelectorAll('button')].find((e) => e.innerText.trim() === arguments[2] && !e.disabled);
       if (!b) return false; b.click(); return true;`,
      [cards, name, label],
    );
  const waitFor = (selector, prefix, timeoutMs = 60000) =>
    until(async () => {
      const t = (await read(selector)).trim();
      return t.startsWith(prefix) ? t : null;
    }, { what: `${selector} starting with ${prefix}`, timeoutMs });

  // Home: DeepSeek's balance.
  await until(() => clickButton(driver, '首页', 'nav'), { what: 'the 首页 entry' });
  const balance = await waitFor('[data-testid=balance-line]', 'DeepSeek 余额读取失败：');
  expectPlain('balance query', balance, 'DeepSeek 余额读取失败：');
  await shoot('network-home.png');

  // 安装: the check row, a tool install and the footer's update check.
  await gotoInstall(driver);
  const row = await waitFor('.software-check-error', '软件清单：');
  expectPlain('check row', row, '');
  await until(() => clickOnCard('.tool-card', 'Node.js', '安装'), { what: 'the Node.js install button' });
  const node = await waitFor('.install-page [role=alert]', 'Node.js 安装失败：', 90000);
  expectPlain('tool install', node, 'Node.js 安装失败：');
  await shoot('network-install.png');
  await until(() => clickButton(driver, '更新', 'nav'), { what: 'the update button' });
  const update = await waitFor('.install-page [role=alert]', '检查 Corvane 更新失败：');
  expectPlain('footer update check', update, '检查 Corvane 更新失败：');

  // 工具库: a companion install.
  await until(() => clickButton(driver, '工具库', 'nav'), { what: 'the 工具库 entry' });
  await until(() => clickOnCard('.library-card', 'Clash Verge', '下载安装'), { what: 'the Clash Verge install button' });
  const companion = await waitFor('.library-notice', 'Clash Verge 安装失败：', 90000);
  expectPlain('companion install', companion, 'Clash Verge 安装失败：');
  await shoot('network-library.png');

  // 模型: the DeepSeek preset's model query names each address it tried, then the reason.
  await until(() => clickButton(driver, '模型', 'nav'), { what: 'the 模型 entry' });
  await waitText(driver, '我的供应商');
  const find = async (xpath) => (await driver.cmd('POST', '/element', { using: 'xpath', value: xpath }))[ELEMENT];
  const click = async (xpath) => {
    const el = await find(xpath);
    await driver.execute("arguments[0].scrollIntoView({block: 'center'})", [{ [ELEMENT]: el }]);
    return driver.cmd('POST', `/element/${el}/click`, {});
  };
  const dialog = "//*[@role='dialog'][@aria-label='编辑供应商']";
  await until(async () => !(await text(driver)).includes('正在读取本地配置…'), { what: 'the manager to load' });
  await click("//button[normalize-space()='添加供应商']");
  await click("//*[@role='dialog'][@aria-label='选择供应商']//button[.//strong[text()='DeepSeek']]");
  const keyField = await find(`${dialog}//input[@placeholder='填写 API Key']`);
  await driver.cmd('POST', `/element/${keyField}/value`, { text: 'sk-e2e-offline' });
  await click(`${dialog}//button[normalize-space()='查询可用模型']`);
  const query = await waitFor("[role=dialog][aria-label='编辑供应商'] .manager-status", '查询失败：');
  expectPlain('model query', query, '查询失败：', { addressed: true });
  await shoot('network-models.png');
});
