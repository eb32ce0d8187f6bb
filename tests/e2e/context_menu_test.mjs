// Right clicks in the real window, as a user makes them (XTest through the X server): the web
// view's own menu keeps only the editing items in a text field and "copy" over a selection, and
// nothing that it still offers reloads or navigates the page.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  check,
  openRealWindow,
  pictureStats,
  reloadPage,
  scenario,
  waitLimit,
  screenshot,
  tempHome,
  until,
  xWindow,
} from './lib/harness.mjs';

const x = (...args) => execFileSync(xWindow, args, { encoding: 'utf8' }).trim();
const popups = () => x('popups').split('\n').filter(Boolean).map((l) => l.split(' ').map(Number));

await scenario('the context menu of the real window', async (cleanup) => {
  const home = tempHome('context-menu');
  home.env.CORVANE_AUTOMATION = '1';
  const driver = await openRealWindow(home.env, cleanup);
  await reloadPage(driver, `localStorage.setItem('corvane-user-id', '0f6b3c1e-5a2d-4e8f-9b7a-1c2d3e4f5a6b');
    localStorage.setItem('corvane-install-guide-v1', JSON.stringify({completed: true, pending: false, request: null}));`);
  await until(() => driver.execute(`return document.readyState === 'complete' && !!document.querySelector('.sidebar')`),
    { what: 'the shell' });

  // The state a reload or a navigation would lose: a screen chosen by the user, a marker, and a
  // text field (the program's screens use ordinary inputs) holding typed text.
  await driver.execute(`document.querySelector('button[aria-label="外观"]').click();
    window.__kept = 'still here';
    window.__menus = [];
    addEventListener('contextmenu', (e) => __menus.push([e.clientX, e.clientY, e.target.tagName]), true);
    const input = document.createElement('input');
    input.id = 'typed'; input.value = '尚未保存的文字';
    input.style.cssText = 'position:fixed;left:420px;top:600px;width:300px;height:32px;font-size:16px';
    document.body.appendChild(input);`);
  await until(() => driver.execute(`return document.querySelector('main')?.dataset.page === 'appearance'`), { what: 'the appearance screen' });
  const unchanged = () => driver.execute(`return window.__kept === 'still here' && location.pathname === '/index.html'
      && document.querySelector('main')?.dataset.page === 'appearance' && !!document.getElementById('typed')`);

  const [wx, wy] = x('geometry', 'Corvane').split(' ').map(Number);
  const ratio = await driver.execute('return devicePixelRatio');
  const centre = async (js) => {
    const r = await driver.execute(`const r = (${js}).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);
    return [Math.round(wx + r[0] * ratio), Math.round(wy + r[1] * ratio)];
  };
  // A right click, then a wait for the menu: it ends as soon as one is open, else after 700 ms
  // (stretched with the machine's load), which is how long a menu that does come takes at most.
  const rightClick = async ([px, py]) => {
    x('click', String(px), String(py), '3');
    const limit = Date.now() + waitLimit(700);
    do await sleep(100); while (popups().length === 0 && Date.now() < limit);
    await sleep(200);  // a menu just mapped settles before it is read or keyed
  };
  const closeMenus = async () => {
    for (let i = 0; i < 3 && popups().length > 0; i++) {
      x('key', 'Escape');
      await sleep(300);
    }
    check(popups().length === 0, 'a menu stayed open');
  };
  // Every item the menu still has, chosen once from the keyboard, and the menu's reload key.
  const walkMenu = async (where, at) => {
    for (let item = 1; item <= 8; item++) {
      await rightClick(at);
      if (popups().length === 0) break;
      for (let i = 0; i < item; i++) x('key', 'Down');
      x('key', 'Return');
      await sleep(400);
      await closeMenus();
      check(await unchanged(), `${where}: menu item ${item} reloaded or navigated the page`);
    }
    await rightClick(at);
    if (popups().length > 0) {
      x('key', 'r');
      await sleep(400);
      await closeMenus();
    }
    check(await unchanged(), `${where}: the reload key of the menu changed the page`);
  };
  const shoot = (name) => {
    const [px, py, pw, ph] = popups()[0];
    const file = screenshot(path.join(home.root, `${name}.png`), `${pw + 80}x${ph + 80}+${Math.max(0, px - 40)}+${Math.max(0, py - 40)}`);
    const stats = pictureStats(file);
    check(stats.deviation > 0.02, `${name}: the menu picture is blank`);
    console.log(`screenshot: ${file} (menu ${pw}x${ph} at ${px},${py})`);
    return ph;
  };

  // The page itself (the screen's heading, no selection, not editable): no menu at all.
  const heading = await centre(`document.querySelector('main h1, main h2, main header') || document.querySelector('main')`);
  await rightClick(heading);
  const full = screenshot(path.join(home.root, 'page-right-click.png'));
  check(popups().length === 0, `a menu opened on the page: ${JSON.stringify(popups())}`);
  console.log(`screenshot: ${full} (no menu on the page)`);
  await walkMenu('page', heading);

  // A text field: the editing items.
  await driver.execute(`document.getElementById('typed').focus(); document.getElementById('typed').select();`);
  const field = await centre(`document.getElementById('typed')`);
  await rightClick(field);
  check(popups().length === 1, `no menu in the text field (clicked ${field}, window ${wx},${wy}, page saw ${JSON.stringify(await driver.execute('return window.__menus'))})`);
  const fieldHeight = shoot('field-menu');
  await closeMenus();
  await walkMenu('text field', field);

  // A selection of the page's text: "copy" only, a smaller menu than the field's.
  await driver.execute(`document.activeElement?.blur();
    const el = document.querySelector('.brand-line');
    const range = document.createRange(); range.selectNodeContents(el);
    const s = getSelection(); s.removeAllRanges(); s.addRange(range);`);
  const selected = await centre(`document.querySelector('.brand-line')`);
  await rightClick(selected);
  check(popups().length === 1, `no menu over the selection (${JSON.stringify(await driver.execute('return [String(getSelection()), window.__menus.at(-1)]'))})`);
  const selectionHeight = shoot('selection-menu');
  check(selectionHeight < fieldHeight, `the selection menu (${selectionHeight}px) is not smaller than the field's (${fieldHeight}px)`);
  await closeMenus();
  await walkMenu('selection', selected);
});
