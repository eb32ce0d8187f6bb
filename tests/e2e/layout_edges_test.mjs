// The main page at the edges the window allows, in the real window with the web view's own
// zoom: the smallest (1080 × 720) and the default (1360 × 900) size at all five text levels.
// The document never scrolls, the sidebar signature stays one line, "settings.json" on the
// home screen stays whole, the preset picker fits its dialog, the search field shows only the
// page's own clear button, and the MCP screen's notices leave the first row of the model picker
// that a query opened in sight (the query goes to a local stand-in of an image API). Each measurement is printed as one line of the table and a
// picture of each screen is kept.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { check, openRealWindow, reloadPage, scenario, tempHome, until } from './lib/harness.mjs';
import {
  EDGE_SIZES as SIZES, TEXT_LEVELS as LEVELS, frameFigures, mcpPickerFigures, pageScript, pickerFigures, textFigures,
} from '../../web/tests/browser/layout_probe.mjs';


const measure = (driver, fn, arg) => driver.execute(pageScript(fn, arg));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// Types into a field as a user does (the field is emptied first).
async function fill(driver, selector, value) {
  const el = (await driver.cmd('POST', '/element', { using: 'css selector', value: selector }))[ELEMENT];
  await driver.cmd('POST', `/element/${el}/clear`, {});
  if (value) await driver.cmd('POST', `/element/${el}/value`, { text: value });
}

// The image API's model list on a loopback port of its own.
async function modelService(cleanup) {
  const ids = Array.from({ length: 40 }, (_, i) => `layout-model-${String(i).padStart(3, '0')}`);
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ object: 'list', data: ids.map((id) => ({ id, object: 'model' })) }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  cleanup(() => new Promise((resolve) => server.close(resolve)));
  return `http://127.0.0.1:${server.address().port}/v1`;
}
// Clicks the first enabled match (a screen still loading holds its buttons disabled, and a
// click on a disabled button does nothing): false while there is none, for `until` to retry.
const click = (driver, selector, text) => driver.execute(
  `const el = [...document.querySelectorAll(arguments[0])].find((e) => (!arguments[1] || e.textContent.trim() === arguments[1]
     || e.getAttribute('aria-label') === arguments[1]) && !e.disabled);
   if (el) el.click();
   return !!el;`, [selector, text ?? null]);

await scenario('layout at the edges of the real window', async (cleanup) => {
  const home = tempHome('layout-edges');
  home.env.CORVANE_AUTOMATION = '1';
  const imageApi = await modelService(cleanup);
  const driver = await openRealWindow(home.env, cleanup);
  const shots = process.env.E2E_SHOT_DIR || home.root;
  fs.mkdirSync(shots, { recursive: true });
  const table = [];

  for (const size of SIZES) {
    await driver.cmd('POST', '/window/rect', { width: size.w, height: size.h });
    for (const level of LEVELS) {
      const where = `${size.w} × ${size.h} at ${level.label}`;
      // A returning user at this text level, on a fresh page.
      await reloadPage(driver, `localStorage.setItem('corvane-user-id', '0f6b3c1e-5a2d-4e8f-9b7a-1c2d3e4f5a6b');
        localStorage.setItem('corvane-install-guide-v1', JSON.stringify({completed: true, pending: false, request: null}));
        localStorage.setItem('corvane-font-level', arguments[0]);`, [level.level]);
      // The web view's zoom lays the page out in the window's size divided by the zoom.
      const expectW = Math.round(size.w / level.zoom);
      await until(() => driver.execute(`return document.readyState === 'complete' && !!document.querySelector('.model-facts')
          && document.documentElement.dataset.font === arguments[0] && document.documentElement.dataset.fontEngine === 'native'
          && Math.abs(innerWidth - arguments[1]) <= 2`, [level.level, expectW]),
        { what: `the home screen ${where}`, timeoutMs: 30000 });
      const row = { size: `${size.w}x${size.h}`, level: level.label };
      const fits = (f, screen) => {
        check(f.scrolledX < 1 && f.scrolledY < 1 && Math.abs(f.scrollH - f.viewportH) <= 1 && Math.abs(f.scrollW - f.viewportW) <= 1, `${where}, ${screen}: the document scrolls ${JSON.stringify(f)}`);
        check(f.sidebarBottom <= f.viewportH + 1, `${where}, ${screen}: the sidebar runs out of the window ${JSON.stringify(f)}`);
        check(f.sidebarScrollH <= f.sidebarClientH + 1, `${where}, ${screen}: the sidebar does not fit ${JSON.stringify(f)}`);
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
      await fill(driver, 'input[aria-label="搜索供应商"]', 'zz');
      const field = await until(() => driver.execute(`const b = document.querySelector('.search-field button[aria-label="清空搜索"]');
          const r = document.querySelector('input[aria-label="搜索供应商"]').getBoundingClientRect();
          return b && {x: r.left, y: r.top, w: r.width, h: r.height, viewportW: innerWidth};`),
        { what: `the page's own clear button ${where}` });
      // The engine's own cancel button would sit at the field's right end: that end stays one colour.
      const picture = await shot('search');
      // The picture is the view in the screen's pixels: the page's pixels times the zoom.
      const k = Number(execFileSync('identify', ['-format', '%w', picture], { encoding: 'utf8' })) / field.viewportW;
      const crop = `${Math.round(18 * k)}x${Math.round((field.h - 2) * k)}+${Math.round((field.x + field.w - 20) * k)}+${Math.round((field.y + 1) * k)}`;
      row.searchEndColours = Number(execFileSync('convert', [picture, '-crop', crop, '+repage', '-format', '%k', 'info:'],
        { encoding: 'utf8' }));
      check(row.searchEndColours === 1, `${where}: the search field's end holds ${row.searchEndColours} colours (crop ${crop})`);
      await fill(driver, 'input[aria-label="搜索供应商"]', '');

      await until(() => click(driver, 'button', '添加供应商'), { what: `an enabled 添加供应商 button ${where}` });
      await until(() => driver.execute("return !!document.querySelector('.preset-picker .preset-card')"),
        { what: `the preset picker ${where}` });
      row.models = await measure(driver, frameFigures);
      fits(row.models, 'models');
      row.picker = await measure(driver, pickerFigures);
      check(row.picker.dialogScrolledX < 1 && row.picker.gridScrollW <= row.picker.gridClientW + 1
        && row.picker.dialogScrollW <= row.picker.dialogClientW + 1
        && row.picker.cardsInside, `${where}: preset picker ${JSON.stringify(row.picker)}`);
      await shot('picker');
      check(await click(driver, '.preset-picker button', '关闭供应商选择'), 'no close button on the picker');

      // MCP: a model query on the image tab opens the picker while its notice shows.
      check(await click(driver, 'nav .nav-item', 'MCP'), 'no MCP in the navigation');
      await until(() => click(driver, 'button', '内部 MCP · 进入配置'), { what: `the MCP entry ${where}` });
      await until(() => click(driver, '#image-tab'), { what: 'the image tab' });
      await until(() => driver.execute("return !!document.getElementById('mcp-image-base') && !document.querySelector('.mcp-spin')"),
        { what: `the image form ${where}`, timeoutMs: 30000 });
      await fill(driver, '#mcp-image-base', imageApi);
      await fill(driver, '#mcp-image-key', 'sk-layout-edges-0001');
      await until(() => click(driver, '#image-panel button', '查询模型'), { what: 'the query button' });
      await until(() => driver.execute(`return !!document.querySelector('.mcp-model-option')
          && [...document.querySelectorAll('.mcp-notice')].some((n) => n.textContent.includes('40'))`),
        { what: `the model picker and its notice ${where}`, timeoutMs: 30000 });
      // The picker moves into sight after its first frame.
      await driver.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
      row.mcp = await measure(driver, mcpPickerFigures);
      check(row.mcp && !row.mcp.covered, `${where}: model picker ${JSON.stringify(row.mcp)}`);
      row.mcpFrame = await measure(driver, frameFigures);
      fits(row.mcpFrame, 'mcp');
      await shot('mcp');

      table.push(row);
      console.log(`${row.size} ${row.level}: document ${row.home.scrollW}x${row.home.scrollH} in ${row.home.viewportW}x${row.home.viewportH}`
        + ` (models ${row.models.scrollW}x${row.models.scrollH}), sidebar bottom ${row.home.sidebarBottom};`
        + ` signature lines ${row.signature.lines}; settings.json lines ${row.settingsJson.join(',')};`
        + ` picker grid ${row.picker.gridScrollW}/${row.picker.gridClientW}, dialog ${row.picker.dialogScrollW}/${row.picker.dialogClientW},`
        + ` ${row.picker.columns} columns; search field end ${row.searchEndColours} colour(s);`
        + ` MCP first model ${row.mcp.firstTop}-${row.mcp.firstBottom} above notices at ${row.mcp.noticesTop}`);
    }
  }
  fs.writeFileSync(path.join(shots, 'layout-figures.json'), JSON.stringify(table, null, 1));
  console.log(`pictures and figures: ${shots}`);
});
