// The operator console in the real window: admin.html on the program's own origin, talking
// to a local stand-in of the maker's admin service on 127.0.0.1. The default base
// (http://127.0.0.1:8787) is never relied on: the page first gets a base that answers 503,
// then "接口设置" points it at the working one.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { Driver } from './lib/driver.mjs';
import { check, pictureStats, program, scenario, tempHome, until } from './lib/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '../../web/tests/browser');
const { startServer } = await import(path.join(web, 'server.mjs'));
const { installAdminService } = await import(path.join(web, 'admin_service.mjs'));

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

await scenario('operator console in the real window', async (cleanup) => {
  const started = Date.now();
  const step = (what) => console.log(`${((Date.now() - started) / 1000).toFixed(1)} s: ${what}`);
  const service = await startServer(null);
  cleanup(() => service.close());
  const admin = installAdminService(service.stub);

  const home = tempHome('admin-console');
  home.env.CORVANE_AUTOMATION = '1';
  const driver = await Driver.start(home.env);
  cleanup(() => driver.quit());
  await Promise.race([
    driver.newSession(program),
    sleep(60000).then(() => {
      throw new Error('no WebDriver session within 60 s');
    }),
  ]);
  await until(() => driver.execute("return document.readyState === 'complete' && location.href.startsWith('corvane://localhost/')"),
    { what: 'the main page', timeoutMs: 30000 });

  step('main page loaded');
  // Same origin as admin.html: seed its settings with a base whose every route answers 503.
  const down = `${service.origin}/corvane-api/down`;
  await driver.execute(`localStorage.setItem('corvane-admin', JSON.stringify({apiBase: arguments[0]}));
    setTimeout(() => { location.href = 'corvane://localhost/admin.html'; }, 0);`, [down]);
  await until(() => driver.execute(`return location.pathname === '/admin.html' && document.readyState === 'complete'
      && !!document.querySelector('.connection');`), { what: 'the console', timeoutMs: 30000 });
  step('console loaded');
  check((await driver.execute('return document.title')) === 'Corvane Inbox', 'title of the console');
  await until(() => service.stub.requestsTo('GET', '/down/messages').length > 0, { what: 'a poll of the 503 base' });
  await until(() => driver.execute(`return document.querySelector('.connection').textContent.includes('连接失败')`),
    { what: '"连接失败"' });
  check((await driver.execute(`return document.body.textContent.includes('Corvane Inbox')`)) === true, 'the sidebar name');

  const find = async (css) => (await driver.cmd('POST', '/element', { using: 'css selector', value: css }))[ELEMENT];
  const xpathButton = async (text) =>
    (await driver.cmd('POST', '/element', { using: 'xpath', value: `//button[normalize-space(.)='${text}']` }))[ELEMENT];

  step('"连接失败" shown');
  // "接口设置" → the working base, as the staff would type it.
  await driver.cmd('POST', `/element/${await xpathButton('接口设置')}/click`, {});
  const field = await until(() => find('.modal input'), { what: 'the base field' });
  await driver.cmd('POST', `/element/${field}/clear`, {});
  await driver.cmd('POST', `/element/${field}/value`, { text: `${service.origin}/corvane-api/admin` });
  await driver.cmd('POST', `/element/${await xpathButton('保存并连接')}/click`, {});
  await until(() => driver.execute(`return document.querySelector('.connection').textContent.includes('服务端已连接')`),
    { what: '"服务端已连接"', timeoutMs: 20000 });
  await until(() => driver.execute(`return [...document.querySelectorAll('.thread-card strong')].some((e) => e.textContent === '小林')`),
    { what: 'the stand-in thread' });
  step('connected to the working base');
  const stored = JSON.parse(await driver.execute(`return localStorage.getItem('corvane-admin')`));
  check(stored.apiBase === `${service.origin}/corvane-api/admin`, `stored base ${JSON.stringify(stored)}`);

  // A reply typed into the composer reaches the service.
  const reply = await find('textarea[aria-label="回复消息"]');
  await driver.cmd('POST', `/element/${reply}/value`, { text: '您好，这边帮您看一下' });
  await driver.cmd('POST', `/element/${await find('button[aria-label="发送消息"]')}/click`, {});
  await until(() => admin.threads.find((t) => t.id === 'u-1001').messages.some((m) => m.from === 'owner' && m.text === '您好，这边帮您看一下'),
    { what: 'the reply at the service' });
  const sent = service.stub.requestsTo('POST', '/admin/messages/u-1001/reply').at(-1);
  check(sent.headers.origin === 'corvane://localhost', `origin of the reply ${sent.headers.origin}`);
  await until(() => driver.execute(`return [...document.querySelectorAll('.message.from-owner')].some((e) => e.textContent.includes('您好，这边帮您看一下'))`),
    { what: 'the reply in the conversation' });

  step('reply delivered');
  const png = await driver.screenshot();
  const file = process.env.E2E_SHOT || path.join(home.root, 'admin-console.png');
  fs.writeFileSync(file, png);
  const stats = pictureStats(file);
  check(stats.deviation > 0.02 && stats.colours > 16, `blank screenshot ${JSON.stringify(stats)}`);
  console.log(`screenshot: ${file}`);
});
