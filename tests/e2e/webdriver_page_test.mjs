// The real window driven through WebKitWebDriver: the embedded page, its answers from the
// back end, the platform operations it is granted and refused, events and navigation.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver } from './lib/driver.mjs';
import { check, pictureStats, program, recordingOpener, scenario, tempHome, until, within } from './lib/harness.mjs';

await scenario('page through WebDriver', async (cleanup) => {
  const home = tempHome('webdriver');
  home.env.CORVANE_AUTOMATION = '1';
  const root = 'D:\\Corvane-e2e';
  fs.mkdirSync(path.join(home.appdata, 'Corvane'), { recursive: true });
  fs.writeFileSync(path.join(home.appdata, 'Corvane', 'install-root.txt'), root);
  const opened = recordingOpener(home);

  const driver = await Driver.start(home.env);
  cleanup(() => driver.quit());
  const session = await within(60000, 'WebDriver session', driver.newSession(program));
  check(session.capabilities.browserName === 'corvane', `browserName ${session.capabilities.browserName}`);

  // The embedded page of the program's own origin, rendered by its script.
  await until(() => driver.execute("return document.readyState === 'complete' && !!document.querySelector('#root > *')"),
    { what: 'the page to render' });
  const page = await driver.execute(
    'return {href: location.href, title: document.title, label: window.__CORVANE_WINDOW_LABEL__, secure: isSecureContext, lang: document.documentElement.lang}');
  check(page.href === 'corvane://localhost/index.html', `href ${page.href}`);
  check(page.label === 'main' && page.secure === true && page.lang === 'zh-CN', JSON.stringify(page));

  // Commands: the back end's answer, errors as plain texts, exact names only.
  const answer = await driver.invoke('get_install_root', {});
  check(answer.ok && answer.value === root, `get_install_root: ${JSON.stringify(answer)}`);
  for (const name of ['Get_install_root', 'get_install_root ', 'no_such_command']) {
    const r = await driver.invoke(name, {});
    check(!r.ok && r.message === `command ${name} not found`, `${name}: ${JSON.stringify(r)}`);
  }
  const malformed = await driver.post({ id: 'e2e-malformed', cmd: 42 });
  check(!malformed.ok && /cmd/.test(malformed.message), `malformed message: ${JSON.stringify(malformed)}`);
  // Calls whose text the back end's parser refuses, as the page's own scripts make them (a lone
  // surrogate in a text, an argument 600 levels deep): each is answered, in Chinese.
  const unreadable = await driver.executeAsync(`const done = arguments[arguments.length - 1];
    const got = {};
    const prior = window.__corvaneAnswer;
    window.__corvaneAnswer = (id, ok, text) => {
      if (id !== 'e2e-surrogate' && id !== 'e2e-deep') return prior && prior(id, ok, text);
      got[id] = { ok, text };
      if (Object.keys(got).length === 2) done(got);
    };
    let deep = 1;
    for (let i = 0; i < 600; i++) deep = [deep];
    window.webkit.messageHandlers.corvane.postMessage({ id: 'e2e-surrogate', cmd: 'save_model_config', args: { name: 'a\\ud800b' } });
    window.webkit.messageHandlers.corvane.postMessage({ id: 'e2e-deep', cmd: 'write_claude_config', args: { snapshot: deep } });`);
  check(unreadable['e2e-surrogate'].ok === false && unreadable['e2e-surrogate'].text === '消息无效：不是可以读取的 JSON 文本',
    `a lone surrogate: ${JSON.stringify(unreadable)}`);
  check(unreadable['e2e-deep'].ok === false && unreadable['e2e-deep'].text.startsWith('消息无效：JSON 嵌套层级超过 512（第 1 行，第 '),
    `600 levels: ${JSON.stringify(unreadable)}`);

  // Platform operations: granted ones run, window setters are refused.
  const zoom = await driver.invoke('plugin:webview|set_webview_zoom', { value: 1 });
  check(zoom.ok && zoom.value === null, `zoom: ${JSON.stringify(zoom)}`);
  for (const op of ['plugin:window|close', 'plugin:window|hide', 'plugin:window|set_size', 'plugin:webview|print']) {
    const r = await driver.invoke(op, {});
    check(!r.ok && /not allowed/.test(r.message), `${op}: ${JSON.stringify(r)}`);
  }

  // Events reach the page through window.__corvaneEvent with their JSON payload.
  await driver.execute(`window.__e2eEvents = [];
    const prior = window.__corvaneEvent;
    window.__corvaneEvent = (n, p) => { window.__e2eEvents.push([n, p]); if (prior) prior(n, p); };`);
  const emitted = await driver.invoke('plugin:event|emit', { event: 'e2e:ping', payload: { text: '你好</script>', n: [1] } });
  check(emitted.ok, `emit: ${JSON.stringify(emitted)}`);
  const events = await until(() => driver.execute('return window.__e2eEvents.length ? window.__e2eEvents : null'),
    { what: 'the event' });
  check(JSON.stringify(events[0]) === JSON.stringify(['e2e:ping', { n: [1], text: '你好</script>' }]), JSON.stringify(events));

  // Navigation: the main frame stays on the origin; a web link goes to the system browser as
  // one argument (never through a shell); other schemes are dropped.
  const link = 'https://127.0.0.1:28999/docs?q=a b&x=$(id)';
  for (const href of ['file:///etc/passwd', 'ftp://127.0.0.1/x', link]) {
    await driver.execute(`const a = document.createElement('a'); a.href = arguments[0];
      document.body.appendChild(a); a.click(); a.remove();`, [href]);
    await sleep(200);
  }
  const calls = await until(() => (opened().length ? opened() : null), { what: 'the system browser call' });
  await sleep(300);
  check(calls.length === 1 && calls[0].length === 1, `opener calls: ${JSON.stringify(opened())}`);
  check(calls[0][0] === 'https://127.0.0.1:28999/docs?q=a%20b&x=$(id)', `opened ${calls[0][0]}`);
  const still = await driver.execute('return location.href');
  check(still === 'corvane://localhost/index.html', `the page navigated to ${still}`);

  // What the user sees: a painted page, not a blank one.
  const png = await driver.screenshot();
  const file = path.join(home.root, 'webdriver-page.png');
  fs.writeFileSync(file, png);
  const stats = pictureStats(file);
  check(stats.deviation > 0.02 && stats.colours > 16, `blank screenshot ${JSON.stringify(stats)}`);
  console.log(`screenshot: ${file}`);
});
