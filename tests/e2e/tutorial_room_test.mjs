// A tutorial save in the real window judged by the room WebKit's storage counts: a Latin-1 text
// takes one byte a character there, any other text two. The stored local version is an ASCII
// text half as long as the storage takes; the same text with one letter turned into a Chinese
// character has the same length but twice the bytes, and would leave only a few hundred: it is
// refused, the stored version stays, and the other screens keep their room.
import { check, openRealWindow, scenario, until } from './lib/harness.mjs';
import { clickButton, machine, returningUser } from './lib/install_machine.mjs';

const TUTORIAL_KEY = 'corvane-tutorial-local-articles';
const SAVE_FAILED = '保存失败：本机存储空间不足，请删除部分图片后重试';

// In the page: the longest ASCII tutorial record the storage takes, found by halving, removed
// again; answers its text's length.
const LONGEST_ASCII = `
  const key = arguments[0];
  const record = (n) => JSON.stringify({ fallback: 'A'.repeat(n) });
  let lo = 0, hi = 12000000;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    try { localStorage.setItem(key, record(mid)); lo = mid; } catch { hi = mid - 1; }
  }
  localStorage.removeItem(key);
  return lo;`;

const HEAVY_MS = 180000;

await scenario('a same-length tutorial edit that doubles its bytes', async (cleanup) => {
  const { home } = machine('tutorial-room');
  const driver = await openRealWindow(home.env, cleanup);
  driver.requestTimeoutMs = HEAVY_MS;
  await driver.cmd('POST', '/timeouts', { script: HEAVY_MS });
  await returningUser(driver);

  const longest = await driver.execute(LONGEST_ASCII, [TUTORIAL_KEY]);
  check(longest > 2_000_000, `the storage takes an ASCII text of ${longest} characters`);
  // Half of that, less 100: in two-byte characters it still fits, with about 200 bytes to spare.
  const length = Math.floor(longest / 2) - 100;
  await driver.execute("localStorage.setItem(arguments[0], JSON.stringify({ fallback: 'A'.repeat(arguments[1]) }))",
    [TUTORIAL_KEY, length]);
  const stored = await driver.execute('return localStorage.getItem(arguments[0]).length', [TUTORIAL_KEY]);

  await until(() => clickButton(driver, '使用教程', 'nav'), { what: 'the 使用教程 entry' });
  await until(() => driver.execute("return !!document.querySelector('.tutorial-paper[aria-busy=\"false\"]')"), { what: 'the tutorial' });
  check(await clickButton(driver, '编辑这篇'), 'the 编辑这篇 button');
  await driver.execute(`const field = document.querySelector('.tutorial-editor textarea');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, '图' + 'A'.repeat(arguments[0] - 1));
    field.dispatchEvent(new Event('input', { bubbles: true }));`, [length]);
  check(await clickButton(driver, '保存'), 'the 保存 button');
  await until(async () => {
    const shown = await driver.execute('return document.body.innerText');
    if (shown.includes('已保存到这台电脑')) throw new Error('the save was accepted');
    return shown.includes(SAVE_FAILED);
  }, { what: 'the quota text', timeoutMs: HEAVY_MS });
  const after = await driver.execute('const t = localStorage.getItem(arguments[0]); return [t.length, t.includes("图")]', [TUTORIAL_KEY]);
  check(after[0] === stored && after[1] === false, `the stored version changed: ${JSON.stringify(after)}`);
  const room = await driver.execute(`try { localStorage.setItem('e2e-room', '供'.repeat(50000)); return true; }
    catch (e) { return String(e); } finally { localStorage.removeItem('e2e-room'); }`);
  check(room === true, `room for the other screens: ${room}`);
});
