// The self-update in the real window, with the driven run's test settings pointing the update
// service and an object-storage name at a local HTTPS server (throw-away CA made by openssl):
// real keys keep the focus in the dialog; a wrong digest is refused; the right one starts the
// package (a stand-in) and the program ends by itself.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { check, openRealWindow, scenario, until, windowState, within } from './lib/harness.mjs';
import { clickButton, machine, returningUser, standinRuns, x } from './lib/install_machine.mjs';

const STORAGE_NAME = 'corvane-e2e.cos.ap-test.myqcloud.com';

// A CA and a server certificate for 127.0.0.1 and the mapped name.
function certificates(dir) {
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  ssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Corvane e2e CA',
    '-keyout', 'ca.key', '-out', 'ca.pem', '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  ssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', 'server.key', '-out', 'server.csr');
  fs.writeFileSync(path.join(dir, 'ext.cnf'), `subjectAltName=IP:127.0.0.1,DNS:${STORAGE_NAME}\nextendedKeyUsage=serverAuth\n`);
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2',
    '-extfile', 'ext.cnf', '-out', 'server.pem');
  return {
    ca: path.join(dir, 'ca.pem'),
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
  };
}

// The update service and the object storage: the release list names `digest`; the package's
// second half waits for `release()`.
async function updateServer(tls, pkg) {
  const state = { digest: '0'.repeat(64), held: [], requests: [] };
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    state.requests.push(`${req.headers.host} ${req.url}`);
    const url = new URL(req.url, 'https://x');
    if (url.pathname === '/corvane-api/software-releases') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({
        ok: true,
        releases: [{
          id: 'corvane',
          version: '1.0.19',
          downloadUrl: `https://${STORAGE_NAME}/releases/Corvane-Setup-1.0.19.exe`,
          sha256: state.digest,
          notes: '修复了若干问题',
          platform: 'windows-x86_64',
          enabled: true,
        }],
      }));
      return;
    }
    if (url.pathname === '/releases/Corvane-Setup-1.0.19.exe' && req.headers.host?.startsWith(STORAGE_NAME)) {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': pkg.length });
      const half = Math.floor(pkg.length / 2);
      res.write(pkg.subarray(0, half));
      state.held.push(() => res.end(pkg.subarray(half)));
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    state,
    port: server.address().port,
    release: () => state.held.splice(0).forEach((go) => go()),
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

const dialogText = (driver) => driver.execute("return document.querySelector('.update-modal')?.innerText ?? ''");

await scenario('self-update in the real window', async (cleanup) => {
  const { home } = machine('update');
  const pkg = fs.readFileSync(process.env.CORVANE_STANDIN);
  const tls = certificates(home.root);
  const server = await updateServer(tls, pkg);
  cleanup(() => server.close());
  const settingsFile = path.join(home.root, 'test-settings.json');
  fs.writeFileSync(settingsFile, JSON.stringify({
    'common.test_tls_trust_file': tls.ca,
    'common.test_connect_to': [`${STORAGE_NAME}:443:127.0.0.1:${server.port}`],
    'tools.update_host': `127.0.0.1:${server.port}`,
  }));
  home.env.CORVANE_TEST_SETTINGS = settingsFile;
  home.env.no_proxy = home.env.NO_PROXY = `127.0.0.1,localhost,::1,${STORAGE_NAME}`;

  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);

  // The footer's check offers the newer version.
  await until(() => clickButton(driver, '更新', 'nav'), { what: 'the update button' });
  await until(async () => (await dialogText(driver)).includes('发现新版本'), { what: 'the update dialog' });
  const compare = await driver.execute("return document.querySelector('.version-compare').innerText");
  check(/v1\.0\.18\s*→\s*最新版本 v1\.0\.19/.test(compare), `versions: ${compare}`);

  // Real keys from the X server: Tab and Shift+Tab (which this WebKit sends with the key
  // "Unidentified") go round the dialog's three buttons; the home screen behind never gets the
  // focus. Each step's button differs from the one before, so each wait sees its own key.
  const focusedInDialog = () =>
    driver.execute(`const a = document.activeElement;
      return a && a.closest('.update-modal') ? (a.getAttribute('aria-label') || a.innerText.trim()) : 'outside: ' + (a ? a.outerHTML.slice(0, 120) : 'none');`);
  await until(async () => (await focusedInDialog()) === '关闭', { what: 'the focus on 关闭' });
  await driver.execute(`window.__keys = [];
    document.addEventListener('keydown', (e) => window.__keys.push([e.key, e.code, e.keyCode, e.shiftKey].join(' ')), true);`);
  x('focus', 'Corvane');
  await until(() => driver.execute('return document.hasFocus()'), { what: 'the window to take the keyboard' });
  for (const [key, wanted] of [
    ['Shift+Tab', '稍后再说'],
    ['Shift+Tab', '下载并后台升级'],
    ['Shift+Tab', '关闭'],
    ['Shift+Tab', '稍后再说'],
    ['Tab', '关闭'],
    ['Tab', '下载并后台升级'],
  ]) {
    x('key', key);
    await until(async () => {
      const now = await focusedInDialog();
      if (now !== wanted) throw new Error(`the focus on ${now}`);
      return true;
    }, { what: `${key} to ${wanted}`, timeoutMs: 15000 });
  }
  console.log(`keys as the page saw them: ${JSON.stringify(await driver.execute('return window.__keys'))}`);

  // A package whose digest is not the listed one is refused, and a retry is offered.
  check(await clickButton(driver, '下载并后台升级', '.update-modal'), 'the download button');
  await until(async () => /正在下载更新[\s\S]*\d+%/.test(await dialogText(driver)), { what: 'the download progress' });
  const downloading = await driver.screenshot();
  fs.writeFileSync(path.join(home.root, 'update-downloading.png'), downloading);
  const percent = await driver.execute("return document.querySelector('.progress-meta b').innerText");
  check(/^\d+%$/.test(percent) && percent !== '100%', `percent while held: ${percent}`);
  server.release();
  await until(async () => (await dialogText(driver)).includes('更新启动失败：更新包 SHA-256 校验失败，已停止安装，请重试'),
    { what: 'the digest failure' });
  check((await dialogText(driver)).includes('重试更新'), 'the retry button');

  // With the right digest the package starts with the installer's switches and the program ends.
  server.state.digest = createHash('sha256').update(pkg).digest('hex');
  check(await clickButton(driver, '重试更新', '.update-modal'), 'the retry button');
  await until(() => server.state.held.length > 0, { what: 'the second download' });
  server.release();
  await within(60000, 'the program to end', until(() => windowState() === 'absent', { what: 'the window to go', timeoutMs: 60000 }));

  const log = fs.readFileSync(path.join(home.localappdata, 'Corvane', 'update.log'), 'utf8');
  const installer = /^installer: (.+)$/m.exec(log)?.[1];
  check(installer && /Corvane-update-\d+-[0-9a-f]{64}\.exe$/.test(installer), `update.log: ${log}`);
  // The installer runs on its own after the program ended: wait for its record, whole.
  const runs = await until(() => (standinRuns(installer).length > 0 ? standinRuns(installer) : null), { what: "the installer's record" });
  check(runs.length === 1 && JSON.stringify(runs[0].argv.slice(1)) === JSON.stringify(['/S', '/UPDATE', '/R']),
    `installer runs: ${JSON.stringify(runs.map((r) => r.argv))}`);
});
