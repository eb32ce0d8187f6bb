// A first start in the real window: the first-run guide clicked through with WebDriver, the
// installation-request card and its question, the ranking's source link in the system browser;
// then the tutorial view reading a local HTTPS stand-in of the maker's service (a certificate
// made for this run), which also records the page's message polls.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver } from './lib/driver.mjs';
import {
  check,
  program,
  recordingOpener,
  reloadPage,
  scenario,
  tempHome,
  until,
  windowShots,
  within,
} from './lib/harness.mjs';
import { startServer } from '../../web/tests/browser/server.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const LEADERBOARD = 'https://artificialanalysis.ai/leaderboards/models';
const QUESTION = '删除首页的安装需求记录？不会卸载软件或删除模型配置。';
const distDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web/dist');

const ARTICLES = [
  {
    id: 'node',
    category: '开始使用',
    section: '基础入门',
    title: '安装 Node.js',
    order: 2,
    markdown: '# 安装 Node.js\n\n| 工具 | 版本 |\n| --- | --- |\n| Node.js | 22 |\n\n```powershell\nnode --version\n```',
  },
  { id: 'hello', category: '开始使用', section: '基础入门', title: '认识 Corvane', order: 1, markdown: '# 认识 Corvane' },
  { id: 'notes', category: '', section: '', title: '更新日志', order: 3, markdown: '更新' },
];

function pngSize(file) {
  const b = fs.readFileSync(file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

function selfSignedCertificate(dir) {
  const key = path.join(dir, 'stub.key');
  const cert = path.join(dir, 'stub.crt');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
}

await scenario('first-run guide and tutorials in the real window', async (cleanup) => {
  // The two guide pictures as built.
  const pictures = fs.readdirSync(path.join(distDir, 'assets')).filter((f) => /^setup-(vscode|desktop)-.*\.png$/.test(f)).sort();
  check(pictures.length === 2, `guide pictures in dist: ${pictures}`);
  const sizes = Object.fromEntries(pictures.map((f) => [f.split('-')[1], pngSize(path.join(distDir, 'assets', f))]));
  check(JSON.stringify(sizes) === JSON.stringify({ desktop: [1203, 801], vscode: [1200, 800] }), `picture sizes ${JSON.stringify(sizes)}`);

  const home = tempHome('guide');
  home.env.CORVANE_AUTOMATION = '1';
  const opened = recordingOpener(home);
  const service = await startServer(null, { tls: selfSignedCertificate(home.tmp) });
  cleanup(() => service.close());
  service.state.api['/tutorials'] = { articles: ARTICLES, updatedAt: '2026-11-02T08:30:00.000Z' };
  const apiBase = `${service.origin}/corvane-api`;

  const driver = await Driver.start(home.env);
  cleanup(() => driver.quit());
  // A session that accepts the stand-in's own certificate.
  const created = await within(
    60000,
    'WebDriver session',
    fetch(`${driver.base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: { browserName: 'corvane', acceptInsecureCerts: true, 'webkitgtk:browserOptions': { binary: program, args: [] } },
        },
      }),
    }).then((r) => r.json()),
  );
  check(created.value && created.value.sessionId, `session: ${JSON.stringify(created.value)}`);
  driver.session = created.value.sessionId;

  const shoot = windowShots(driver, home, { drawn: true });
  const find = async (xpath) => (await driver.cmd('POST', '/element', { using: 'xpath', value: xpath }))[ELEMENT];
  const click = async (xpath) => driver.cmd('POST', `/element/${await find(xpath)}/click`, {});
  const visible = (xpath) =>
    driver.execute(`const n = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      if (!n) return false; const r = n.getBoundingClientRect(); return r.width > 0 && r.height > 0;`, [xpath]);
  const waitVisible = (xpath, what) => until(() => visible(xpath), { what, timeoutMs: 30000 });
  const button = (text) => `//button[normalize-space()='${text}']`;

  // A fresh profile: the page creates the user id and a pending guide.
  await waitVisible("//*[@aria-label='首次安装引导']", 'the guide on a fresh profile');
  const first = await driver.execute(`return {id: localStorage.getItem('corvane-user-id'),
    guide: localStorage.getItem('corvane-install-guide-v1')}`);
  check(/^[0-9a-f-]{36}$/.test(first.id ?? ''), `user id ${first.id}`);
  check(first.guide === '{"pending":true}', `guide record ${first.guide}`);

  // The service base points at the HTTPS stand-in; the page starts again with it.
  await reloadPage(driver, `localStorage.setItem('corvane-config', JSON.stringify({apiBase: arguments[0]}));`, [apiBase]);
  await waitVisible("//*[@aria-label='首次安装引导']", 'the guide after the reload');
  const drawn = await driver.executeAsync(`const done = arguments[0];
    Promise.all([...document.querySelectorAll('.guide-interface img')].map((i) => i.decode().then(() => [i.alt, i.naturalWidth, i.naturalHeight])))
      .then(done, (e) => done(String(e)));`);
  check(JSON.stringify(drawn) === JSON.stringify([['VS Code + Claude Code 界面预览', 1200, 800], ['Claude Desktop 界面预览', 1203, 801]]),
    `guide pictures in the window: ${JSON.stringify(drawn)}`);
  await shoot('guide-step1-window.png');

  check((await driver.execute(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.disabled`, [button('下一步')])) === true,
    '下一步 is disabled before a choice');
  await click("//button[.//b[text()='Claude Desktop']]");
  await click(button('下一步'));
  await waitVisible("//h1[text()='你希望使用哪个模型？']", 'step 2');

  await click(button('查看模型排行'));
  await waitVisible("//*[@role='dialog'][@aria-label='全球模型能力 Top 30']", 'the ranking');
  const ranks = await driver.execute(`return [...document.querySelectorAll('[role=dialog] .rank-number')].map((n) => n.textContent)`);
  check(ranks.length === 32 && ranks[0] === '01' && ranks[29] === '30' && ranks[30] === '36' && ranks[31] === '44', `ranks ${ranks}`);
  await shoot('guide-ranking-window.png');
  await click(button('查看原始榜单'));
  await until(() => opened().length > 0, { what: 'xdg-open with the leaderboard', timeoutMs: 15000 });
  check(JSON.stringify(opened()) === JSON.stringify([[LEADERBOARD]]), `opened ${JSON.stringify(opened())}`);
  await click(button('关闭'));

  await click("//button[.//b[text()='DeepSeek']]");
  await click(button('保存并进入首页'));
  const card = "//section[@aria-label='安装需求']";
  await waitVisible(card, 'the installation-request card');
  const cardText = await driver.execute(`return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.innerText`, [card]);
  check(cardText.includes('Claude Desktop') && cardText.includes('模型选择：DeepSeek'), `card: ${cardText}`);
  await shoot('guide-card-window.png');

  // The question, declined and then accepted.
  await click(`${card}//button[normalize-space()='删除需求']`);
  const asked = await until(() => driver.cmd('GET', '/alert/text'), { what: 'the question', timeoutMs: 10000 });
  check(asked === QUESTION, `question: ${asked}`);
  await driver.cmd('POST', '/alert/dismiss', {});
  check(await visible(card), 'the card stays when the question is declined');
  await click(`${card}//button[normalize-space()='删除需求']`);
  check((await until(() => driver.cmd('GET', '/alert/text'), { what: 'the question again', timeoutMs: 10000 })) === QUESTION, 'same question');
  await driver.cmd('POST', '/alert/accept', {});
  await until(async () => !(await visible(card)), { what: 'the card to go', timeoutMs: 10000 });
  const record = JSON.parse(await driver.execute(`return localStorage.getItem('corvane-install-guide-v1')`));
  check(record.completed === true && record.pending === false && record.request === null, `record ${JSON.stringify(record)}`);

  // The tutorials from the stand-in.
  await click("//button[@aria-label='使用教程']");
  await waitVisible("//div[contains(@class,'markdown-table-wrap')]//td[text()='Node.js']", 'the article with its table');
  const reader = await driver.execute(`return {
      outline: [...document.querySelectorAll('nav[aria-label="教程目录"] button')].map((b) => b.innerText.replace(/\\s+/g, ' ').trim()),
      code: document.querySelector('.tutorial-paper pre[data-language="powershell"] code')?.textContent,
      meta: document.querySelector('.tutorial-meta')?.innerText}`);
  check(JSON.stringify(reader.outline) === JSON.stringify(['更新日志', '01 开始使用', '基础入门', '认识 Corvane', '安装 Node.js']),
    `outline ${JSON.stringify(reader.outline)}`);
  check(reader.code === 'node --version', `code block ${reader.code}`);
  check(/^开始使用 \/ 基础入门/.test(reader.meta ?? ''), `meta ${reader.meta}`);
  await shoot('tutorial-reader-window.png');

  const tutorials = service.stub.requestsTo('GET', '/tutorials');
  check(tutorials.length >= 1, 'GET /tutorials reached the stand-in');
  await until(() => service.stub.requestsTo('GET', '/messages').length >= 3, { what: 'repeated message polls', timeoutMs: 20000 });
  const queries = [...new Set(service.stub.requestsTo('GET', '/messages').map((r) => r.query))];
  check(JSON.stringify(queries) === JSON.stringify([`?userId=${encodeURIComponent(first.id)}`]), `poll queries ${queries}`);
  console.log(`pictures ${JSON.stringify(sizes)}; tutorials ${tutorials.length}; polls ${service.stub.requestsTo('GET', '/messages').length}`);
});
