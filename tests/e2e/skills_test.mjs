// The skills screen in the real window against the real back end: the built-in archive out of
// reach (outside requests go to a closed port), a folder chosen in the GTK dialog, native drops
// from a GTK drag source at font level 1 (inside the zone imports, outside does not), and the
// seeded built-in set.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, openRealWindow, reloadPage, scenario, tempHome, until, windowState } from './lib/harness.mjs';
import { chooseInDialog, clickButton, returningUser, text, waitText, x } from './lib/install_machine.mjs';

const BUILTIN = [
  'algorithmic-art', 'brand-guidelines', 'canvas-design', 'claude-api', 'doc-coauthoring', 'docx',
  'frontend-design', 'internal-comms', 'mcp-builder', 'pdf', 'pptx', 'skill-creator',
  'slack-gif-creator', 'theme-factory', 'webapp-testing', 'web-artifacts-builder', 'xlsx',
];

function writeSkill(folder, file = 'SKILL.md') {
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, file), `---\nname: ${path.basename(folder)}\n---\n`);
}

const resultText = (driver) => driver.execute("return document.querySelector('.skills-result')?.innerText ?? ''");
// Waits for the result panel to hold `wanted`; a timeout tells what it held instead.
async function waitResult(driver, wanted, timeoutMs = 30000) {
  let seen = '';
  try {
    await until(async () => (seen = await resultText(driver)).includes(wanted), { what: wanted, timeoutMs });
  } catch {
    throw new Error(`result panel: ${JSON.stringify(seen)} (wanted ${wanted}); page: ${await text(driver)}`);
  }
}
const tags = (driver) => driver.execute("return [...document.querySelectorAll('.skills-tags li')].map((e) => e.innerText)");

async function openSkills(driver) {
  await until(() => clickButton(driver, 'Skills', 'nav'), { what: 'the Skills navigation entry' });
  await until(() => driver.execute("return !!document.querySelector('.skills-drop') && !document.querySelector('.skills-builtin button')?.innerText.includes('正在检查')"),
    { what: 'the skills screen' });
}

// Starts the GTK drag source at X, Y offering the paths in `list`.
async function dragSource(home, cleanup) {
  const list = path.join(home.root, 'drag-list.txt');
  fs.writeFileSync(list, '');
  const title = 'Corvane drag source';
  const child = spawn(process.env.CORVANE_DRAG_SOURCE, [title, '5', '300', list], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
  cleanup(() => child.kill('SIGKILL'));
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  await until(() => out.includes('ready') && windowState(title) === 'mapped', { what: 'the drag source window' });
  const [sx, sy, sw, sh] = x('geometry', title).split(' ').map(Number);
  return { list, from: [Math.round(sx + sw / 2), Math.round(sy + sh / 2)] };
}

await scenario('skills screen in the real window', async (cleanup) => {
  const home = tempHome('skills');
  home.env.CORVANE_AUTOMATION = '1';
  const target = path.join(home.home, '.claude', 'skills');
  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);
  await openSkills(driver);
  check((await text(driver)).includes('未安装'), 'nothing installed yet');

  // The built-in archive: this build has no digest for it (and its host is out of reach here).
  check(await clickButton(driver, '安装全部内置 Skills'), 'the install button');
  await until(async () => (await resultText(driver)).startsWith('下载或校验内置 Skills 失败：'), { what: 'the download failure', timeoutMs: 60000 });
  check(await driver.execute("return !!document.querySelector('.skills-result-error')"), 'shown as an error');
  console.error(`${new Date().toISOString().slice(11, 23)} the built-in download failed as expected`);

  // A folder chosen in the GTK dialog.
  const chosen = path.join(home.root, 'download', 'skills-main');
  writeSkill(path.join(chosen, 'pdf'));
  writeSkill(path.join(chosen, 'extra', 'Deep'), 'skill.MD');
  const dialog = '选择 Skills 文件夹';
  check(await clickButton(driver, '选择文件夹'), 'the 选择文件夹 button');
  await chooseInDialog(dialog, chosen);
  await waitResult(driver, '已导入 2 个 Skills');
  check((await resultText(driver)).includes(`已写入：${target}`), `target: ${await resultText(driver)}`);
  const names = await tags(driver);
  check(JSON.stringify(names) === JSON.stringify(['Deep', 'pdf']), `tags: ${JSON.stringify(names)}`);
  check(fs.existsSync(path.join(target, 'pdf', 'SKILL.md')) && fs.existsSync(path.join(target, 'Deep', 'skill.MD')), 'the files are on disk');
  // A picture for whoever reads the run, not a check: WebKit's snapshot can fail on a loaded
  // machine, and the steps below still need the window on the screen.
  try {
    fs.writeFileSync(path.join(home.root, 'skills-imported.png'), await driver.screenshot());
  } catch (e) {
    console.error(`${new Date().toISOString().slice(11, 23)} no picture of the import (${e.message}); main window ${windowState()}`);
  }

  // Font level 1: the web view zooms to 0.88, the page lays out more CSS pixels than the view has.
  await reloadPage(driver, "localStorage.setItem('corvane-font-level', '1');");
  await until(() => driver.execute("return document.readyState === 'complete' && !!document.querySelector('.app-frame') && window.innerWidth > 1500"),
    { what: 'the page at font level 1' });
  await openSkills(driver);
  // Every native drag event the page receives, kept for the checks below.
  await driver.execute(`window.__drops = [];
    const forward = window.__corvaneEvent;
    window.__corvaneEvent = (name, payload) => {
      if (name === 'corvane://drag-drop') window.__drops.push(payload);
      forward(name, payload);
    };`);
  const zoom = 0.88;
  const zone = await driver.execute("const r = document.querySelector('.skills-drop').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];");
  const [wx, wy] = x('geometry', 'Corvane').split(' ').map(Number);
  const onScreen = (cx, cy) => [Math.round(wx + cx * zoom), Math.round(wy + cy * zoom)];
  const source = await dragSource(home, cleanup);
  const drop = async (folder, point) => {
    fs.writeFileSync(source.list, `${folder}\n`);
    const before = await driver.execute("return window.__drops.filter((d) => d.type === 'drop').length");
    x('drag', ...source.from.map(String), ...point.map(String));
    await until(() => driver.execute("return window.__drops.filter((d) => d.type === 'drop').length").then((n) => n > before),
      { what: `the drop of ${folder}` });
    return driver.execute("return window.__drops.filter((d) => d.type === 'drop').at(-1)");
  };

  // 30 CSS pixels above the zone: the page gets the drop and imports nothing.
  const outsideFolder = path.join(home.root, 'download', 'outside');
  writeSkill(path.join(outsideFolder, 'outside-skill'));
  const above = [(zone[0] + zone[2]) / 2, zone[1] - 30];
  const missed = await drop(outsideFolder, onScreen(...above));
  check(JSON.stringify(missed.paths) === JSON.stringify([outsideFolder]), `outside drop: ${JSON.stringify(missed)}`);

  // The middle of the zone imports the dropped folder.
  const insideFolder = path.join(home.root, 'download', 'inside');
  writeSkill(path.join(insideFolder, 'inside-skill'));
  const middle = [(zone[0] + zone[2]) / 2, (zone[1] + zone[3]) / 2];
  const landed = await drop(insideFolder, onScreen(...middle));
  // The position, over the device pixel ratio, is where the pointer was in CSS pixels.
  const ratio = await driver.execute('return window.devicePixelRatio || 1');
  const css = [landed.position.x / ratio, landed.position.y / ratio];
  check(Math.abs(css[0] - middle[0]) < 3 && Math.abs(css[1] - middle[1]) < 3, `drop at ${JSON.stringify(css)}, pointer at ${JSON.stringify(middle)}`);
  const outsideCss = [missed.position.x / ratio, missed.position.y / ratio];
  check(Math.abs(outsideCss[1] - above[1]) < 3, `outside drop at ${JSON.stringify(outsideCss)}, pointer at ${JSON.stringify(above)}`);
  await waitResult(driver, '已导入 1 个 Skills');
  check(JSON.stringify(await tags(driver)) === JSON.stringify(['inside-skill']), `tags: ${JSON.stringify(await tags(driver))}`);
  check(fs.existsSync(path.join(target, 'inside-skill', 'SKILL.md')), 'the dropped skill is on disk');
  check(!fs.existsSync(path.join(target, 'outside-skill')), 'the drop outside the zone imported nothing');
  fs.writeFileSync(path.join(home.root, 'skills-font-level-1.png'), await driver.screenshot());

  // The seeded built-in set, back at the standard font size: counted when the screen opens.
  for (const name of BUILTIN) writeSkill(path.join(target, name));
  await reloadPage(driver, "localStorage.setItem('corvane-font-level', '3');");
  await until(() => driver.execute("return document.readyState === 'complete' && !!document.querySelector('.app-frame') && window.innerWidth < 1400"),
    { what: 'the page at the standard font size' });
  await openSkills(driver);
  await waitText(driver, '已安装 17 个');
  check(await driver.execute("const b = document.querySelector('.skills-builtin button'); return b.disabled && b.innerText === '已安装'"),
    'a disabled 已安装 button');
  const shot = path.join(home.root, 'skills-installed.png');
  fs.writeFileSync(shot, await driver.screenshot());
  console.log(`screenshots in ${home.root}`);
});
