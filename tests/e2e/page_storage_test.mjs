// The page's storage full in the real window, filled as a tutorial text full of pictures fills
// it. A tutorial save that would leave only a few hundred bytes is refused; a storage an older
// build filled to a few hundred bytes does not stop the models screen: 保存并使用 writes Claude Code's
// settings and the model configuration file, the page says in Chinese how to make room, and after
// a restart the screen lists what the file holds. 恢复公共版本 then frees the storage.
import fs from 'node:fs';
import path from 'node:path';
import { check, openRealWindow, reloadPage, scenario, until, windowShots } from './lib/harness.mjs';
import { clickButton, machine, returningUser } from './lib/install_machine.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const TUTORIAL_KEY = 'corvane-tutorial-local-articles';
const STORAGE_FULL = '本机页面存储空间已满，请在使用教程中删除部分图片或恢复公共版本';
const SAVE_FAILED = '保存失败：本机存储空间不足，请删除部分图片后重试';

// In the page: the longest tutorial record (a text with one picture, as JSON under the tutorial
// key) the storage still takes, found by halving; with `keep` stored `spare` characters shorter
// (two bytes each), else removed again. Answers the picture's length in base64 characters.
const FILL_WITH_PICTURE = `
  const [key, keep, spare] = arguments;
  const record = (n) => JSON.stringify({ fallback: '# 我的教程\\n\\n![截图](data:image/png;base64,' + 'A'.repeat(n) + ')' });
  let lo = 0, hi = 8000000;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    try { localStorage.setItem(key, record(mid)); lo = mid; } catch { hi = mid - 1; }
  }
  if (keep) localStorage.setItem(key, record(lo - spare)); else localStorage.removeItem(key);
  return lo;`;

// The page fills its storage and an editor with megabytes: on a loaded machine it can be busy
// rendering them for well over the usual half minute per request.
const HEAVY_MS = 180000;

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

await scenario('a full page storage in the real window', async (cleanup) => {
  const { home } = machine('storage');
  const driver = await openRealWindow(home.env, cleanup);
  driver.requestTimeoutMs = HEAVY_MS;
  await driver.cmd('POST', '/timeouts', { script: HEAVY_MS });
  await returningUser(driver);
  const shoot = windowShots(driver, home);
  const bodyText = () => driver.execute('return document.body.innerText');
  const waitBody = (wanted, what = wanted) => until(async () => (await bodyText()).includes(wanted), { what, timeoutMs: 30000 });
  const find = async (xpath) => (await driver.cmd('POST', '/element', { using: 'xpath', value: xpath }))[ELEMENT];
  const click = async (xpath) => {
    const el = await find(xpath);
    await driver.execute("arguments[0].scrollIntoView({block: 'center'})", [{ [ELEMENT]: el }]);
    return driver.cmd('POST', `/element/${el}/click`, {});
  };
  // What the page's toasts said, from the first one on (they go after a few seconds).
  const recordToasts = () =>
    driver.execute(`window.__toasts = [];
      new MutationObserver(() => document.querySelectorAll('.toast').forEach((t) => {
        if (!window.__toasts.includes(t.innerText)) window.__toasts.push(t.innerText);
      })).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  const toasts = () => driver.execute('return window.__toasts');
  const gotoTutorial = async () => {
    await until(() => clickButton(driver, '使用教程', 'nav'), { what: 'the 使用教程 entry' });
    await until(() => driver.execute("return !!document.querySelector('.tutorial-paper[aria-busy=\"false\"]')"), { what: 'the tutorial' });
  };

  // A tutorial text as long as the storage takes, less a few hundred bytes: a save leaving so
  // little is refused with the quota text, nothing is stored, and the other screens keep room.
  const longest = await driver.execute(FILL_WITH_PICTURE, [TUTORIAL_KEY, false, 0]);
  check(longest > 2_000_000, `the storage takes a picture of ${longest} characters`);
  await gotoTutorial();
  check(await clickButton(driver, '编辑这篇'), 'the 编辑这篇 button');
  await driver.execute(`const field = document.querySelector('.tutorial-editor textarea');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field,
      '# 我的教程\\n\\n![截图](data:image/png;base64,' + 'A'.repeat(arguments[0]) + ')');
    field.dispatchEvent(new Event('input', { bubbles: true }));`, [longest - 200]);
  check(await clickButton(driver, '保存'), 'the 保存 button');
  await until(async () => {
    const shown = await bodyText();
    if (shown.includes('已保存到这台电脑')) throw new Error('the save was accepted');
    return shown.includes(SAVE_FAILED);
  }, { what: 'the quota text' });
  check((await driver.execute('return localStorage.getItem(arguments[0])', [TUTORIAL_KEY])) === null, 'the refused text was stored');
  const room = await driver.execute(`try { localStorage.setItem('e2e-room', '供'.repeat(50000)); return true; }
    catch (e) { return String(e); } finally { localStorage.removeItem('e2e-room'); }`);
  check(room === true, `room for the other screens: ${room}`);
  await shoot('storage-tutorial-refused.png');
  check(await clickButton(driver, '取消'), 'the 取消 button');

  // An older build took such a text: a few hundred bytes are left.
  await driver.execute(FILL_WITH_PICTURE, [TUTORIAL_KEY, true, 150]);
  await recordToasts();

  // 模型 → 添加供应商 → DeepSeek → key → 保存并使用.
  await until(() => clickButton(driver, '模型', 'nav'), { what: 'the 模型 entry' });
  await waitBody('我的供应商');
  await until(async () => !(await bodyText()).includes('正在读取本地配置…'), { what: 'the manager to load' });
  await click("//button[normalize-space()='添加供应商']");
  await click("//*[@role='dialog'][@aria-label='选择供应商']//button[.//strong[text()='DeepSeek']]");
  const dialog = "//*[@role='dialog'][@aria-label='编辑供应商']";
  const key = 'sk-e2e-full-storage-0123456789';
  const keyField = await find(`${dialog}//input[@placeholder='填写 API Key']`);
  await driver.cmd('POST', `/element/${keyField}/value`, { text: key });
  await click(`${dialog}//button[normalize-space()='保存并使用']`);
  // A failed apply (or raw browser text) is named in the report of a wait that runs out.
  await until(
    async () => {
      const shown = await bodyText();
      if (/应用失败|quota|exceeded/i.test(shown)) throw new Error(`the apply failed: ${shown.match(/应用失败[^\n]*/)?.[0] ?? shown}`);
      return shown.includes('Claude Code 当前使用 deepseek-v4-pro');
    },
    { what: 'the apply', timeoutMs: 30000 },
  );
  await until(async () => (await toasts()).some((t) => t.includes(STORAGE_FULL)), { what: 'the full-storage toast' });
  await shoot('storage-full-apply.png');

  const settings = readJson(path.join(home.home, '.claude', 'settings.json'));
  check(settings.env.ANTHROPIC_BASE_URL === 'https://api.deepseek.com/anthropic', `settings.json: ${settings.env.ANTHROPIC_BASE_URL}`);
  const configFile = path.join(home.localappdata, 'Corvane', 'model-config.json');
  check(fs.existsSync(configFile), 'model-config.json was not written');
  const config = readJson(configFile);
  check(config.providers.length === 1 && config.providers[0].name === 'DeepSeek' && config.active?.name === 'DeepSeek',
    `model-config.json: ${JSON.stringify(config.providers.map((p) => p.name))}`);

  // A restart of the page on the still full storage: the screen shows what the file holds.
  await reloadPage(driver);
  await until(() => driver.execute("return !!document.querySelector('.app-frame')"), { what: 'the shell after the restart' });
  await until(() => clickButton(driver, '模型', 'nav'), { what: 'the 模型 entry after the restart' });
  await waitBody('我的供应商');
  await until(async () => !(await bodyText()).includes('正在读取本地配置…'), { what: 'the manager to load again' });
  const cards = await driver.execute("return [...document.querySelectorAll('.provider-card')].map((c) => c.querySelector('strong').innerText)");
  check(JSON.stringify(cards) === JSON.stringify(['DeepSeek']), `cards after the restart: ${JSON.stringify(cards)}`);
  check(!(await bodyText()).includes('读取本地配置失败'), 'the load failed after the restart');

  // The way out the page names: 恢复公共版本 in the tutorial frees the storage, and the copies
  // are written again (without the key).
  await gotoTutorial();
  check(await clickButton(driver, '恢复公共版本'), 'the 恢复公共版本 button');
  await waitBody('已恢复管理员发布的版本');
  await until(() => clickButton(driver, '模型', 'nav'), { what: 'the 模型 entry at the end' });
  await until(() => driver.execute("return (localStorage.getItem('claude-providers') || '').includes('DeepSeek')"),
    { what: 'the copy of the list' });
  check(!(await driver.execute("return localStorage.getItem('claude-providers')")).includes(key), 'the copy holds the key');
});
