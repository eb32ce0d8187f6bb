// The MCP screen in the real window against the real back end: Claude Code's global
// configuration in the test home holds the video entry, the old image entry and one server of
// the user's own; both of ours are removed one after the other without a reload (the second
// write carries the revision the first one answered), and the GTK folder dialog picks the
// video component's place.
import { isDeepStrictEqual } from 'node:util';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { check, openRealWindow, scenario, tempHome, until, windowState, windowShots } from './lib/harness.mjs';
import { chooseInDialog, clickButton, returningUser, text, waitText, x } from './lib/install_machine.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const OWN_SERVER = { type: 'stdio', command: 'npx', args: ['-y', '@modelcontextprotocol/server-filesystem', '/work'] };
const CLAUDE_JSON = {
  numStartups: 7,
  mcpServers: {
    'corvane-video': {
      type: 'stdio',
      command: 'node',
      args: ['/old/corvane-video/dist/index.js'],
      env: { CORVANE_VIDEO_API_KEY: 'sk-old-video', CORVANE_VIDEO_MODEL: 'doubao-seedance-1-0-pro' },
    },
    'gpt-image': { type: 'stdio', command: 'npx', args: ['-y', 'gpt-image-mcp'], env: { OPENAI_API_KEY: 'sk-old-image' } },
    filesystem: OWN_SERVER,
  },
};

await scenario('MCP screen in the real window', async (cleanup) => {
  const home = tempHome('mcp');
  home.env.CORVANE_AUTOMATION = '1';
  const configFile = path.join(home.home, '.claude.json');
  fs.writeFileSync(configFile, `${JSON.stringify(CLAUDE_JSON, null, 2)}\n`);

  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);
  const shoot = windowShots(driver, home);
  const click = async (xpath) => {
    const found = await until(() => driver.cmd('POST', '/element', { using: 'xpath', value: xpath }), { what: xpath });
    const el = found[ELEMENT];
    await driver.execute("arguments[0].scrollIntoView({block: 'center'})", [{ [ELEMENT]: el }]);
    await until(() => driver.execute('return !arguments[0].disabled', [{ [ELEMENT]: el }]), { what: `${xpath} enabled` });
    return driver.cmd('POST', `/element/${el}/click`, {});
  };
  const button = (label) => `//main//button[normalize-space()='${label}']`;
  const idle = () => until(() => driver.execute("return !document.querySelector('.mcp-spin')"), { what: 'the action to end' });
  const noticeText = () => driver.execute("return [...document.querySelectorAll('.mcp-notice')].map((n) => n.innerText).join('\\n')");
  const waitNotice = (wanted) => until(async () => (await noticeText()).includes(wanted), { what: wanted, timeoutMs: 60000 });
  const accept = async (question) => {
    const asked = await until(() => driver.cmd('GET', '/alert/text'), { what: 'the confirmation', timeoutMs: 15000 });
    check(asked === question, `question: ${asked}`);
    await driver.cmd('POST', '/alert/accept', {});
  };

  await until(() => clickButton(driver, 'MCP', 'nav'), { what: 'the MCP entry' });
  await waitText(driver, '把图片、视频生成接入 Claude Code，在每个项目中使用。');
  await shoot('mcp-home-window.png');
  await click("//main//button[@aria-label='内部 MCP · 进入配置']");
  await waitText(driver, '已发现现有视频 MCP 配置。');
  await idle();
  const videoText = await text(driver);
  for (const wanted of ['未安装', `${configFile} → mcpServers`, '移除视频 MCP 配置', '随附版本 v']) {
    check(videoText.includes(wanted), `video tab lacks ${wanted}: ${videoText}`);
  }
  check(await driver.execute("return document.getElementById('mcp-video-model').value") === 'doubao-seedance-1-0-pro', 'the stored model');
  await shoot('mcp-video-window.png');

  // The component's place through the GTK folder dialog: the pick gains corvane-video.
  const place = path.join(home.root, 'components');
  fs.mkdirSync(place);
  const dialog = '选择组件存放文件夹（会创建 corvane-video 子目录）';
  // Keys typed into a dialog that is mapped but not yet listening are lost on a loaded machine:
  // a dialog still open after its answer is closed with Escape and opened again.
  const mapped = () => {
    try {
      return windowState(dialog) === 'mapped';
    } catch {
      return false;
    }
  };
  for (let attempt = 1; ; attempt++) {
    await click(button('选择目录'));
    await chooseInDialog(dialog, place);
    const closed = await until(() => !mapped(), { what: 'the dialog to close', timeoutMs: 10000 }).then(() => true, () => false);
    if (closed) break;
    check(attempt < 3, 'the folder dialog took no path in three attempts');
    while (mapped()) {
      x('focus', dialog);
      x('key', 'Escape');
      await sleep(500);
    }
    await idle();
  }
  const chosen = await until(async () => {
    const v = await driver.execute("return document.getElementById('mcp-video-location').value");
    return v.startsWith(place) ? v : false;
  }, { what: 'the chosen place' });
  check(chosen === `${place}/corvane-video`, `location ${chosen}`);
  await waitText(driver, '点击“安装到所选位置”，再“保存并启用”切换路径。');
  await click(button('取消更改'));

  // Video first: the confirmation accepted through WebDriver.
  await click(button('移除视频 MCP 配置'));
  await accept('移除全局视频 MCP 配置？其他 MCP、已生成的视频和组件文件会保留。');
  await waitNotice('已移除全局视频 MCP 配置。重新启动 Claude Code 后生效。');
  const servers = JSON.parse(fs.readFileSync(configFile, 'utf8')).mcpServers;
  check(JSON.stringify(Object.keys(servers).sort()) === JSON.stringify(['filesystem', 'gpt-image']), `after video: ${JSON.stringify(servers)}`);

  // Then the image entry, on the same page: its stored revision moved along with the first write.
  await click("//main//*[@id='image-tab']");
  await waitText(driver, '移除生图 MCP 配置');
  await shoot('mcp-image-window.png');
  await click(button('移除生图 MCP 配置'));
  await accept('移除全局生图 MCP 配置？视频 MCP、其它 MCP 和已生成图片会保留。');
  await waitNotice('已移除全局生图 MCP 配置。重新启动 Claude Code 后生效。');
  const after = JSON.parse(fs.readFileSync(configFile, 'utf8'));
  check(isDeepStrictEqual(after.mcpServers, { filesystem: OWN_SERVER }), `after image: ${JSON.stringify(after.mcpServers)}`);
  check(after.numStartups === 7, 'the rest of the file is kept');
  check(!(await text(driver)).includes('移除生图 MCP 配置'), 'the image entry is gone from the screen');

  const backups = path.join(home.home, '.claude', 'backups');
  const kept = fs.existsSync(backups) ? fs.readdirSync(backups) : [];
  check(kept.length >= 1, `backups: ${JSON.stringify(kept)}`);
  check(kept.some((f) => fs.readFileSync(path.join(backups, f), 'utf8').includes('sk-old-image')), 'a backup holds the file before the removal');
});
