// The main page at the edges the window allows, in the real window with the web view's own
// zoom: the smallest (1080 × 720) and the default (1360 × 900) size at all five text levels.
// The document never scrolls, the sidebar signature stays one line, "settings.json" on the
// home screen stays whole, the preset picker fits its dialog, and the search field shows only
// the page's own clear button. Each measurement is printed as one line of the table and a
// picture of each screen is kept.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { check, openRealWindow, scenario, tempHome, until } from './lib/harness.mjs';
import { frameFigures, pageScript, pickerFigures, textFigures } from '../../web/tests/browser/layout_probe.mjs';

const SIZES = [
  { w: 1080, h: 720 },
  { w: 1360, h: 900 },
];
const LEVELS = [
  { level: '1', label: '特小', zoom: 0.88 },
  { level: '2', label: '较小', zoom: 0.95 },
  { level: '3', label: '标准', zoom: 1 },
  { level: '4', label: '较大', zoom: 1.12 },
  { level: '5', label: '特大', zoom: 1.25 },
];

const measure = (driver, fn, arg) => driver.execute(pageScript(fn, arg));
const click = (driver, selector, text) => driver.execute(
  `const el = [...document.querySelectorAll(arguments[0])].find((e) => !arguments[1] || e.textContent.trim() === arguments[1]
     || e.getAttribute('aria-label') === arguments[1]);
   if (el) el.click();
   return !!el;`, [selector, text ?? null]);

await scenario('layout at the edges of the real window', async (cleanup) => {
  const home = tempHome('layout-edges');
  home.env.CORVANE_AUTOMATION = '1';
  const driver = await openRealWindow(home.env, cleanup);
  const shots = process.env.E2E_SHOT_DIR || home.root;
  fs.mkdirSync(shots, { recursive: true });
  const table = [];

  for (const size of SIZES) {
    await driver.cmd('POST', '/window/rect', { width: size.w, height: size.h });
    for (const level of LEVELS) {
      const where = `${size.w} × ${size.h} at ${level.label}`;
      // A returning user at this text level, on a fresh page.
      await driver.execute(`localStorage.setItem('corvane-user-id', '0f6b3c1e-5a2d-4e8f-9b7a-1c2d3e4f5a6b');
        localStorage.setItem('corvane-install-guide-v1', JSON.stringify({completed: true, pending: false, request: null}));
        localStorage.setItem('corvane-font-level', arguments[0]);
        setTimeout(() => location.reload(), 0);`, [level.level]);
      await sleep(300);
      // The web view's zoom lays the page out in the window's size divided by the zoom.
      const expectW = Math.round(size.w / level.zoom);
      await until(() => driver.execute(`return document.readyState === 'complete' && !!document.querySelector('.model-facts')
          && document.documentElement.dataset.font === arguments[0] && document.documentElement.dataset.fontEngine === 'native'
          && Math.abs(innerWidth - arguments[1]) <= 2`, [level.level, expectW]),
        { what: `the home screen ${where}`, timeoutMs: 30000 });
      const row = { size: `${size.w}x${size.h}`, level: level.label };
      const fits = (f, screen) => {
        check(f.scrollH === f.viewportH && f.scrollW === f.viewportW, `${where}, ${screen}: the document scrolls ${JSON.stringify(f)}`);
        check(f.sidebarBottom <= f.viewportH, `${where}, ${screen}: the sidebar runs out of the window ${JSON.stringify(f)}`);
      };
      const shot = async (name) => {
        const file = path.join(shots, `layout-${size.w}-${level.level}-${name}.png`);
        fs.writeFileSync(file, await driver.screenshot());
        return file;
      };

      row.home = await measure(driver, frameFigures);
      fits(row.home, 'home');
      const text = await measure(driver, textFigures, ['settings.json']);
      row.signature = text.signature;
      check(row.signature.text === 'Corvane 为创造而准备' && row.signature.lines === 1 && !row.signature.cut
        && row.signature.versionLines === 1, `${where}: signature ${JSON.stringify(row.signature)}`);
      row.settingsJson = text.lines['settings.json'];
      check(row.settingsJson.length > 0 && row.settingsJson.every((n) => n === 1), `${where}: settings.json lines ${row.settingsJson}`);
      await shot('home');

      // Models: the search field with text, then the preset picker.
      check(await click(driver, 'nav .nav-item', '模型'), 'no 模型 in the navigation');
      await until(() => driver.execute("return !!document.querySelector('input[aria-label=\"搜索供应商\"]')"),
        { what: `the models screen ${where}` });
      await driver.execute(`const input = document.querySelector('input[aria-label="搜索供应商"]');
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        set.call(input, '中'); input.dispatchEvent(new Event('input', {bubbles: true})); input.focus();`);
      const field = await until(() => driver.execute(`const b = document.querySelector('.search-field button[aria-label="清空搜索"]');
          const r = document.querySelector('input[aria-label="搜索供应商"]').getBoundingClientRect();
          return b && {x: r.left, y: r.top, w: r.width, h: r.height, ratio: devicePixelRatio};`),
        { what: `the page's own clear button ${where}` });
      // The engine's own cancel button would sit at the field's right end: that end stays one colour.
      const picture = await shot('search');
      const k = field.ratio || 1;
      const crop = `${Math.round(18 * k)}x${Math.round((field.h - 2) * k)}+${Math.round((field.x + field.w - 20) * k)}+${Math.round((field.y + 1) * k)}`;
      row.searchEndColours = Number(execFileSync('convert', [picture, '-crop', crop, '+repage', '-format', '%k', 'info:'],
        { encoding: 'utf8' }));
      check(row.searchEndColours === 1, `${where}: the search field's end holds ${row.searchEndColours} colours (crop ${crop})`);
      await driver.execute(`const input = document.querySelector('input[aria-label="搜索供应商"]');
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        set.call(input, ''); input.dispatchEvent(new Event('input', {bubbles: true}));`);

      check(await click(driver, 'button', '添加供应商'), 'no 添加供应商 button');
      await until(() => driver.execute("return !!document.querySelector('.preset-picker .preset-card')"),
        { what: `the preset picker ${where}` });
      row.models = await measure(driver, frameFigures);
      fits(row.models, 'models');
      row.picker = await measure(driver, pickerFigures);
      check(row.picker.gridScrollW <= row.picker.gridClientW && row.picker.dialogScrollW <= row.picker.dialogClientW
        && row.picker.cardsInside, `${where}: preset picker ${JSON.stringify(row.picker)}`);
      await shot('picker');

      table.push(row);
      console.log(`${row.size} ${row.level}: document ${row.home.scrollW}x${row.home.scrollH} in ${row.home.viewportW}x${row.home.viewportH}`
        + ` (models ${row.models.scrollW}x${row.models.scrollH}), sidebar bottom ${row.home.sidebarBottom};`
        + ` signature lines ${row.signature.lines}; settings.json lines ${row.settingsJson.join(',')};`
        + ` picker grid ${row.picker.gridScrollW}/${row.picker.gridClientW}, dialog ${row.picker.dialogScrollW}/${row.picker.dialogClientW},`
        + ` ${row.picker.columns} columns; search field end ${row.searchEndColours} colour(s)`);
    }
  }
  fs.writeFileSync(path.join(shots, 'layout-figures.json'), JSON.stringify(table, null, 1));
  console.log(`pictures and figures: ${shots}`);
});
