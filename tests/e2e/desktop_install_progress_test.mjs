// A real install from the real window: a page subscriber of Claude Desktop's progress event
// hears the first step, and the page gets the installation's answer.
import fs from 'node:fs';
import path from 'node:path';
import { Driver } from './lib/driver.mjs';
import { check, program, scenario, tempHome, until, within } from './lib/harness.mjs';

await scenario('Claude Desktop install progress', async (cleanup) => {
  const home = tempHome('desktop-install');
  home.env.CORVANE_AUTOMATION = '1';
  const setup = path.join(home.home, 'Downloads', 'Claude Setup.exe');
  fs.mkdirSync(path.dirname(setup), { recursive: true });
  fs.writeFileSync(setup, 'not a package');

  const driver = await Driver.start(home.env);
  cleanup(() => driver.quit());
  await within(60000, 'WebDriver session', driver.newSession(program));
  await until(() => driver.execute("return document.readyState === 'complete' && !!document.querySelector('#root > *')"),
    { what: 'the page to render' });

  // Subscribe as the bridge does: through the page's event sink, keeping the page's own.
  await driver.execute(`window.__e2eProgress = [];
    const prior = window.__corvaneEvent;
    window.__corvaneEvent = (n, p) => {
      if (n === 'corvane:claude-desktop-progress') window.__e2eProgress.push(p.message);
      if (prior) prior(n, p);
    };`);
  const answer = await driver.invoke('install_claude_desktop', { installerPath: setup, expectedVersion: null });
  const notMsix = '请选择有效的 Claude Desktop 离线安装包（.msix）。Claude Setup.exe 需要先完成下载。';
  check(answer.ok && answer.value.ok === false && answer.value.message === notMsix, `answer ${JSON.stringify(answer)}`);
  const heard = await until(() => driver.execute('return window.__e2eProgress.length ? window.__e2eProgress : null'),
    { what: 'the progress event' });
  check(JSON.stringify(heard) === JSON.stringify(['正在准备安装包…']), `progress ${JSON.stringify(heard)}`);
});
