// The main page at the edges the window allows: the smallest (1080 × 720) and the default
// (1360 × 900) window at all five text levels, with the web view's own zoom (the viewport
// shrinks by the zoom) and with the style sheet's zoom (when the web view refuses it). The
// document never scrolls, the sidebar's signature stays one line, the preset picker fits its
// dialog, file names break only at separators, the MCP notices leave the opened model picker
// in sight, and search fields show only the page's own clear button.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, resultsDir, startHarness } from './harness.mjs';
import { RETURNING, fakeBackend, until } from './models_support.mjs';
import {
  EDGE_SIZES as SIZES, TEXT_LEVELS as LEVELS, frameFigures, mcpPickerFigures, pickerFigures, textFigures,
} from './layout_probe.mjs';

let h;
const table = [];
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
  writeFileSync(join(resultsDir, 'layout-figures.json'), JSON.stringify(table, null, 1));
});


const models = Array.from({ length: 40 }, (_, i) => `seedance-model-${String(i).padStart(3, '0')}`);
const mcpStatus = {
  installed: true, installedVersion: '0.3.2', bundledVersion: '0.3.2', registered: true, managed: true,
  configFile: 'C:\\Users\\me\\.claude.json', revision: 'rev-A', hasApiKey: true,
  installDirectory: 'C:\\Users\\me\\AppData\\Local\\Corvane\\mcp\\corvane-video',
  baseUrl: 'https://relay.test/v1', model: 'doubao-seedance-2-0-pro', resolution: '1080p',
};
const imageStatus = {
  registered: true, managed: true, installed: true, componentVersion: '0.1.1', registrationId: 'corvane-image',
  legacy: false, hasApiKey: true, configFile: 'C:\\Users\\me\\.claude.json', revision: 'rev-A',
  baseUrl: 'https://images.test/v1', model: 'gpt-image-2.5', outputMode: 'workspace', needsOutputMigration: false,
};

// The web view's zoom lays the page out in a viewport that is the window divided by the zoom;
// the style sheet's zoom keeps the window's viewport and scales the page inside it.
async function openAt(size, level, engine) {
  const viewport = engine === 'native'
    ? { width: Math.round(size.w / level.zoom), height: Math.round(size.h / level.zoom) }
    : { width: size.w, height: size.h };
  const backend = fakeBackend({
    'plugin:webview|set_webview_zoom': engine === 'native' ? { value: null } : { error: 'not allowed' },
    mcp_status: mcpStatus,
    image_mcp_status: imageStatus,
    query_video_models: { value: { models } },
  }, {
    version: 2,
    active: { id: 'p1' },
    providers: [{ id: 'p1', name: '中转', baseUrl: 'https://api.relay-service.example.test/v1/messages', model: 'claude-sonnet-4-5' }],
  });
  const opened = await openPage(h, {
    fake: backend.fake,
    storage: { ...RETURNING, 'corvane-font-level': level.level },
    before: (page) => page.setViewportSize(viewport),
  });
  const { page } = opened;
  await page.locator('.sidebar').waitFor();
  await page.waitForFunction((e) => document.documentElement.dataset.fontEngine === e, engine);
  return opened;
}

const nav = (page, name) => page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name, exact: true });
const shot = (page, name) => page.screenshot({ path: join(resultsDir, `layout-${name}.png`) });

for (const engine of ['native', 'css']) {
  describe(`layout with the ${engine === 'native' ? "web view's" : "style sheet's"} zoom`, () => {
    for (const size of SIZES) {
      for (const level of LEVELS) {
        test(`${size.w} × ${size.h} at ${level.label}`, async () => {
          const opened = await openAt(size, level, engine);
          const { page } = opened;
          const row = { engine, size: `${size.w}x${size.h}`, level: level.label };
          const name = `${engine}-${size.w}-${level.level}`;
          const fits = (f, where) => {
            assert.ok(f.scrolledX < 1 && f.scrolledY < 1 && Math.abs(f.scrollH - f.viewportH) <= 1 && Math.abs(f.scrollW - f.viewportW) <= 1, `${where}: the document scrolls ${JSON.stringify(f)}`);
            assert.ok(f.sidebarBottom <= f.viewportH + 1, `${where}: the sidebar runs out of the window ${JSON.stringify(f)}`);
            assert.ok(f.sidebarScrollH <= f.sidebarClientH + 1, `${where}: the sidebar does not fit ${JSON.stringify(f)}`);
          };

          // Home: the frame, the signature and the file name in the model card.
          await page.getByTestId('current-model').waitFor();
          row.home = await page.evaluate(frameFigures);
          fits(row.home, 'home');
          const text = await page.evaluate(textFigures, ['settings.json', 'example']);
          row.signature = text.signature;
          assert.equal(row.signature.text, 'Corvane 为创造而准备');
          assert.ok(row.signature.lines === 1 && !row.signature.cut && row.signature.versionLines === 1,
            `signature ${JSON.stringify(row.signature)}`);
          row.settingsJson = text.lines['settings.json'];
          assert.ok(row.settingsJson.length >= 1 && row.settingsJson.every((n) => n === 1), `settings.json lines ${row.settingsJson}`);
          // A part of the address between its separators stays whole.
          assert.deepEqual(text.lines['example'], [1], 'the address broke inside a part');
          if (size.w === 1080) await shot(page, `${name}-home`);

          // Models: the search field's clear buttons and the preset picker.
          await nav(page, '模型').click();
          await page.getByText('正在读取本地配置…').waitFor({ state: 'detached' });
          const search = page.getByLabel('搜索供应商');
          await search.fill('中');
          await page.getByRole('button', { name: '清空搜索' }).first().waitFor();
          // The engine draws its own cancel button at the field's right end while the field has
          // text, the focus and the pointer: that end stays one plain colour.
          await search.hover();
          const box = await search.boundingBox();
          const end = await page.screenshot({ clip: { x: box.x + box.width - 20, y: box.y + 1, width: 18, height: box.height - 2 } });
          row.searchEndColours = Number(execFileSync('convert', ['png:-', '-format', '%k', 'info:'], { input: end, encoding: 'utf8' }));
          assert.equal(row.searchEndColours, 1, "the engine's cancel button is drawn");
          if (size.w === 1080 && level.level === '5') await shot(page, `${name}-search`);
          await page.getByLabel('搜索供应商').fill('');
          await page.getByRole('button', { name: '添加供应商' }).click();
          await page.getByRole('dialog', { name: '选择供应商' }).waitFor();
          row.models = await page.evaluate(frameFigures);
          fits(row.models, 'models');
          row.picker = await page.evaluate(pickerFigures);
          assert.ok(row.picker.dialogScrolledX < 1 && row.picker.gridScrollW <= row.picker.gridClientW + 1
            && row.picker.dialogScrollW <= row.picker.dialogClientW + 1
            && row.picker.cardsInside, `picker ${JSON.stringify(row.picker)}`);
          await shot(page, `${name}-picker`);
          await page.keyboard.press('Escape');
          await page.getByRole('dialog', { name: '选择供应商' }).waitFor({ state: 'detached' });

          // MCP: a query opens the picker while its notice shows.
          await nav(page, 'MCP').click();
          await page.getByRole('button', { name: '内部 MCP · 进入配置' }).click();
          await until('the statuses', async () => (await page.locator('.mcp-notice[role=status]').filter({ hasText: '…' }).count()) === 0);
          await page.getByRole('button', { name: '查询模型', exact: true }).click();
          await page.locator('.mcp-notice').filter({ hasText: '已查询到 40 个模型' }).waitFor();
          // The picker moves into sight after its first frame.
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          row.mcp = await page.evaluate(mcpPickerFigures);
          assert.ok(row.mcp && !row.mcp.covered, `model picker ${JSON.stringify(row.mcp)}`);
          row.mcpFrame = await page.evaluate(frameFigures);
          fits(row.mcpFrame, 'mcp');
          if (size.w === 1080) await shot(page, `${name}-mcp`);

          table.push(row);
          assert.deepEqual(opened.errors, []);
          await opened.context.close();
        });
      }
    }
  });
}
