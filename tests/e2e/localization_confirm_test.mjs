// The 11月 localisation asks first in a real GTK warning box: the box is found on the display
// by its title, Escape closes it, and the run answers the Cancel text without touching a
// Claude Desktop file or starting the localisation script.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { check, openRealWindow, pictureStats, scenario, screenshot, tempHome, until, windowState } from './lib/harness.mjs';
import { placeStandin, standinRuns, x } from './lib/install_machine.mjs';

const title = '11月版汉化确认';
const cancelled = '已取消11月版汉化，未修改 Claude 文件。';

// Every file below `root` with its SHA-256 and modification time.
function snapshot(root) {
  const out = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else {
        const digest = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
        out[path.relative(root, file)] = `${digest} ${fs.statSync(file).mtimeMs}`;
      }
    }
  };
  walk(root);
  return out;
}

await scenario('11月 localisation confirmation box', async (cleanup) => {
  const home = tempHome('localization-confirm');
  home.env.CORVANE_AUTOMATION = '1';

  // An installed Claude Desktop 4.23118.1.0 (its release is 11月) in a folder of this home.
  const claude = path.join(home.root, 'WindowsApps', 'Claude_4.23118.1.0_x64__pzs8sxrjxfjjc');
  fs.mkdirSync(path.join(claude, 'app', 'resources'), { recursive: true });
  fs.writeFileSync(path.join(claude, 'app', 'Claude.exe'), 'program');
  fs.writeFileSync(path.join(claude, 'app', 'resources', 'ion-dist.asar'), 'archive bytes');
  fs.writeFileSync(path.join(claude, 'app', 'resources', 'en-US.json'), '{}');
  const before = snapshot(claude);

  // powershell.exe answers the detection; were the localisation script started, it would
  // change Claude's archive.
  const ps = path.join(home.bin, 'powershell.exe');
  placeStandin(ps, {
    rules: [
      { script_contains: "Get-AppxPackage -Name 'Claude'", stdout: `4.23118.1.0|${claude}` },
      {
        script_contains: 'install_windows.ps1',
        write_files: { [path.join(claude, 'app', 'resources', 'ion-dist.asar')]: 'patched' },
      },
    ],
  });
  const scriptRuns = () => standinRuns(ps).filter((r) => r.script.includes('install_windows.ps1'));

  const driver = await openRealWindow(home.env, cleanup);
  // The page's own call, kept in the page so that the box can stay open as long as it takes.
  await driver.execute(`window.__e2eAnswer = null;
    const prior = window.__corvaneAnswer;
    window.__corvaneAnswer = (id, ok, text) => {
      if (id !== 'e2e-localization') return prior && prior(id, ok, text);
      window.__e2eAnswer = ok ? {ok: true, value: JSON.parse(text)} : {ok: false, message: String(text)};
    };
    window.webkit.messageHandlers.corvane.postMessage({id: 'e2e-localization', cmd: 'install_claude_desktop_localization', args: {}});`);

  await until(() => windowState(title) === 'mapped', { what: 'the warning box', timeoutMs: 60000 });
  // A loaded machine maps the box before it paints and takes keys: give it time to settle.
  await sleep(1500);
  const [bx, by, bw, bh] = x('geometry', title).split(' ').map(Number);
  check(bw > 100 && bh > 50, `box geometry ${bx} ${by} ${bw} ${bh}`);
  const shot = screenshot(path.join(home.root, 'localization-confirm.png'), `${bw}x${bh}+${bx}+${by}`);
  const stats = pictureStats(shot);
  check(stats.colours > 2 && stats.deviation > 0, `the box is painted: ${JSON.stringify(stats)} (${shot})`);
  console.log(`box ${bw}x${bh} at ${bx},${by}; screenshot ${shot}`);
  check((await driver.execute('return window.__e2eAnswer')) === null, 'no answer while the box is open');

  x('focus', title);
  await sleep(300);
  x('key', 'Escape');
  const answer = await until(() => driver.execute('return window.__e2eAnswer'), { what: 'the answer' });
  check(
    answer.ok && answer.value.ok === false && answer.value.message === cancelled && answer.value.stderr === cancelled &&
      Object.keys(answer.value).length === 3,
    `answer ${JSON.stringify(answer)}`,
  );
  await until(() => windowState(title) !== 'mapped', { what: 'the box to close' });

  // Nothing was copied, started or recorded, and Claude's files are as they were.
  check(scriptRuns().length === 0, `script runs ${JSON.stringify(scriptRuns())}`);
  const zh = path.join(home.localappdata, 'Corvane', 'claude-zh');
  check(!fs.existsSync(path.join(zh, 'status.json')), 'no status file');
  check(!fs.existsSync(path.join(zh, 'bundled')), 'no working copy');
  check(JSON.stringify(snapshot(claude)) === JSON.stringify(before), 'Claude files unchanged');
});
