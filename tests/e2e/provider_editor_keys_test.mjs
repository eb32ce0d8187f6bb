// The keyboard in the provider editor of the real window (模型 → 添加供应商 → DeepSeek), with real
// keys from the X server: Tab goes through every place of the editor and comes round to where it
// began, never staying put (the folded 模型映射, 高级选项 and 配置预览 hide fields that take no
// focus while folded), and Shift+Tab goes the same round backwards; unfolded, 模型映射's fields
// join the round.
import { check, openRealWindow, scenario, until } from './lib/harness.mjs';
import { clickButton, machine, returningUser, x } from './lib/install_machine.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const DIALOG = "//*[@role='dialog'][@aria-label='编辑供应商']";

// The focused element: a number of its own (the same element keeps it), its words, and whether
// it lies inside the editor.
const FOCUSED = `
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  if (!el.__e2eNumber) el.__e2eNumber = (window.__e2eNumbers = (window.__e2eNumbers || 0) + 1);
  const label = el.type === 'checkbox' && el.closest('label') ? el.closest('label').innerText : '';
  const words = (el.getAttribute('aria-label') || el.getAttribute('placeholder') || label || el.innerText || el.value || el.tagName).trim();
  return { n: el.__e2eNumber, words: words.split('\\n')[0].slice(0, 30), inside: !!el.closest('[role=dialog][aria-label="编辑供应商"]') };`;

await scenario('Tab through the provider editor in the real window', async (cleanup) => {
  const { home } = machine('editor-keys');
  const driver = await openRealWindow(home.env, cleanup);
  await returningUser(driver);
  const bodyText = () => driver.execute('return document.body.innerText');
  const click = async (xpath) => {
    const found = await driver.cmd('POST', '/element', { using: 'xpath', value: xpath });
    return driver.cmd('POST', `/element/${found[ELEMENT]}/click`, {});
  };
  await until(() => clickButton(driver, '模型', 'nav'), { what: 'the 模型 entry' });
  await until(async () => (await bodyText()).includes('我的供应商') && !(await bodyText()).includes('正在读取本地配置…'),
    { what: 'the manager to load' });
  await click("//button[normalize-space()='添加供应商']");
  await click("//*[@role='dialog'][@aria-label='选择供应商']//button[.//strong[text()='DeepSeek']]");
  await until(() => driver.execute(`return !!document.evaluate("${DIALOG}", document, null, 9, null).singleNodeValue`),
    { what: 'the editor' });
  x('focus', 'Corvane');
  await until(() => driver.execute('return document.hasFocus()'), { what: 'the window to take the keyboard' });
  const focused = () => driver.execute(FOCUSED);

  // One press, and the place it moved to (a press that leaves the focus where it was fails).
  const press = async (key) => {
    const before = await focused();
    x('key', key);
    return until(async () => {
      const now = await focused();
      return now && (!before || now.n !== before.n) ? now : false;
    }, { what: `${key} to move the focus on from ${before?.words}`, timeoutMs: 10000 });
  };
  // The round from the focus now, pressing `key` until it comes back (at most 80 places).
  const round = async (key) => {
    const start = await focused();
    check(start && start.inside, `the focus starts in the editor: ${JSON.stringify(start)}`);
    const places = [start];
    for (let i = 0; i < 80; ++i) {
      const now = await press(key);
      check(now.inside, `${key} left the editor for ${now.words}`);
      if (now.n === start.n) return places;
      check(!places.some((p) => p.n === now.n), `${key} came to ${now.words} twice in one round: ${places.map((p) => p.words).join(' → ')}`);
      places.push(now);
    }
    throw new Error(`${key} did not come round in 80 presses`);
  };

  const forward = await round('Tab');
  const words = forward.map((p) => p.words);
  console.log(`Tab: ${words.join(' → ')}`);
  for (const wanted of ['模型映射', '启用 1M 上下文', '高级选项', '配置预览 JSON', '仅保存', '保存并使用']) {
    check(words.some((w) => w.startsWith(wanted.split(' ')[0])), `Tab reaches ${wanted}: ${words.join(' → ')}`);
  }
  const backward = await round('Shift+Tab');
  console.log(`Shift+Tab: ${backward.map((p) => p.words).join(' → ')}`);
  check(
    JSON.stringify(backward.map((p) => p.n)) === JSON.stringify([forward[0].n, ...forward.slice(1).reverse().map((p) => p.n)]),
    'Shift+Tab goes the same round backwards',
  );

  // Unfolded, 模型映射's fields are places of the round.
  await driver.execute(`document.evaluate("${DIALOG}//details[summary[normalize-space()='模型映射']]", document, null, 9, null)
    .singleNodeValue.open = true;`);
  const unfolded = await round('Tab');
  check(unfolded.length > forward.length, `the unfolded 模型映射 adds places: ${unfolded.length} against ${forward.length}`);
});
