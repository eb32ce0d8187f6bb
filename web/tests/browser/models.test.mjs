// The models screen in Chromium against a fake back end: loading, applying, saving, pinning,
// deleting, model queries, the Claude Desktop route check, the editor's focus and the relay import.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { resultsDir, startHarness } from './harness.mjs';
import { answerConfirms, assertNoKeysStored, cardOf, fakeBackend, openScreen, storedJson, until } from './models_support.mjs';

// The brand images are the only outside addresses the screen asks for.
const BRAND_HOSTS = ['raw.githubusercontent.com', 'openrouter.ai', 'www.moonshot.cn', 'siliconflow.cn', 'open.bigmodel.cn', 'tongyi.aliyun.com', 'www.volcengine.com', 'modelscope.cn'];
const SETTINGS_FILE = 'C:\\Users\\me\\.claude\\settings.json';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

async function finish(opened) {
  await assertNoKeysStored(opened.page);
  for (const url of opened.blocked) assert.ok(BRAND_HOSTS.includes(new URL(url).hostname), `outside request ${url}`);
  assert.deepEqual(opened.errors, []);
  assert.deepEqual(opened.refused, []);
  await opened.context.close();
}

const status = (page) => page.locator('.manager-status');
const editor = (page) => page.getByRole('dialog', { name: '编辑供应商' });

async function addPreset(page, name) {
  await page.getByRole('button', { name: '添加供应商' }).click();
  await page.getByRole('dialog', { name: '选择供应商' }).getByRole('button', { name: new RegExp(`^${name}`) }).click();
  await editor(page).waitFor();
}

describe('loading', () => {
  test('a first start lists nothing and saves an empty Claude Code list once', async () => {
    const b = fakeBackend({ read_claude_config: {} });
    const opened = await openScreen(h, b);
    const { page } = opened;
    await page.getByText('从一个连接开始').waitFor();
    await page.getByText('添加模型服务商，或导入已有的中转站配置。').waitFor();
    assert.match(await page.locator('.manager-head h2').innerText(), /我的供应商\s*00/);
    await page.getByText('选择一份配置开始使用').waitFor();
    await until('the save', () => b.state.saves.length === 1);
    assert.deepEqual(b.state.saves[0], { version: 2, providers: [], active: null });
    // The editor starts from the Claude Code defaults with a new id ("DeepSeek" preset aside).
    assert.equal(await page.getByRole('button', { name: 'Claude Code' }).getAttribute('aria-pressed'), 'true');
    await finish(opened);
  });

  test('CC Switch records fill an empty list; the first is in use', async () => {
    const b = fakeBackend({}, {
      ccSwitchProviders: [
        { id: 'cc1', name: 'CC One', baseUrl: 'https://one.test', model: 'm1', apiKey: 'sk-1' },
        { id: 'cc2', name: 'CC Two', baseUrl: 'https://two.test', model: 'm2', apiKey: 'sk-2' },
      ],
      ccSwitchActive: null,
    });
    const opened = await openScreen(h, b);
    const { page } = opened;
    await cardOf(page, 'CC Two').waitFor();
    assert.equal(await cardOf(page, 'CC One').getByText('使用中').count(), 1);
    assert.equal(await cardOf(page, 'CC Two').getByText('使用中').count(), 0);
    await until('the save', () => b.state.saves.length === 1);
    assert.equal(b.state.saves[0].active.id, 'cc1');
    assert.equal(b.state.saves[0].providers[1].apiKey, 'sk-2', 'the file keeps the keys');
    assert.equal(b.state.saves[0].ccSwitchProviders.length, 2, 'other members are carried through');
    await finish(opened);
  });

  test('Claude Code settings on a listed address: that record first, its name kept, in use', async () => {
    const b = fakeBackend(
      {
        read_claude_config: {
          env: { ANTHROPIC_BASE_URL: 'https://API.Relay.test/anthropic/', ANTHROPIC_AUTH_TOKEN: 'sk-settings', ANTHROPIC_MODEL: 'glm-5' },
        },
      },
      {
        version: 2,
        providers: [
          { id: 'a', name: 'First', baseUrl: 'https://first.test', model: 'x' },
          { id: 'b', name: '我的中转', baseUrl: 'https://api.relay.test/anthropic', model: 'old' },
        ],
        active: null,
      },
    );
    const opened = await openScreen(h, b);
    const { page } = opened;
    const cards = page.getByRole('list', { name: '供应商列表' }).getByRole('listitem');
    await until('two cards', async () => (await cards.count()) === 2);
    assert.match(await cards.first().innerText(), /我的中转[\s\S]*使用中[\s\S]*glm-5/);
    await until('the save', () => b.state.saves.length === 1);
    assert.deepEqual(b.state.saves[0].providers.map((p) => p.id), ['b', 'a']);
    assert.equal(b.state.saves[0].active.authToken, 'sk-settings');
    assert.equal(await cards.first().getByRole('button', { name: '已启用' }).isDisabled(), true);
    await finish(opened);
  });
});

describe('applying and saving', () => {
  test('"保存并使用" writes Claude Code, saves once, and the card reads "已启用"', async () => {
    const b = fakeBackend({
      read_claude_config: {},
      write_claude_config: { ok: true, message: 'Claude Code 配置已保存并应用。', file: SETTINGS_FILE },
    });
    const opened = await openScreen(h, b);
    const { page } = opened;
    await until('the first save', () => b.state.saves.length === 1);
    await addPreset(page, 'DeepSeek');
    assert.equal(await status(page).innerText(), 'DeepSeek 已选择，请填写 API Key');
    await editor(page).getByPlaceholder('填写 API Key').fill('sk-deepseek');
    await editor(page).getByRole('button', { name: '保存并使用' }).click();
    await editor(page).getByText(`DeepSeek 已写入 ${SETTINGS_FILE}，Claude Code 当前使用 deepseek-v4-pro`).waitFor();
    const writes = b.callsOf('write_claude_config');
    assert.equal(writes.length, 1);
    assert.equal(writes[0].args.provider.authToken, 'sk-deepseek');
    assert.equal(writes[0].args.provider.baseUrl, 'https://api.deepseek.com/anthropic');
    assert.equal(b.state.saves.length, 2);
    assert.equal(b.state.saves[1].active.apiKey, 'sk-deepseek');
    assert.equal(b.state.saves[1].active.id, writes[0].args.provider.id);
    assert.equal(await cardOf(page, 'DeepSeek').getByRole('button', { name: '已启用' }).isDisabled(), true);
    assert.equal((await storedJson(page, 'claude-active')).name, 'DeepSeek');
    await page.screenshot({ path: join(resultsDir, 'models-editor.png') });
    await finish(opened);
  });

  for (const [kind, answer] of [
    ['an answer with ok false', { ok: false, message: 'Gateway Base URL 格式不正确。' }],
    ['a rejected call', { error: 'Gateway Base URL 格式不正确。' }],
  ]) {
    test(`Claude Desktop refusing with ${kind} stores nothing`, async () => {
      const b = fakeBackend({ configure_claude_desktop: kind === 'a rejected call' ? answer : { value: answer } });
      const opened = await openScreen(h, b);
      const { page } = opened;
      await page.getByRole('button', { name: /Claude Desktop/ }).click();
      await until('the desktop save', () => b.state.saves.length === 2);
      const before = await page.evaluate(() => JSON.stringify(localStorage));
      await addPreset(page, '自定义网关');
      await editor(page).getByRole('button', { name: '保存并使用' }).click();
      await editor(page).getByText('应用失败：Gateway Base URL 格式不正确。').waitFor();
      assert.equal(await editor(page).locator('.manager-status.is-error').count(), 1);
      assert.equal(b.state.saves.length, 2, 'no save');
      assert.equal(await page.evaluate(() => JSON.stringify(localStorage)), before);
      await finish(opened);
    });
  }

  test('Claude Desktop accepted without a message: the fixed text, the old route switch removed', async () => {
    const b = fakeBackend({ configure_claude_desktop: { ok: true } });
    const opened = await openScreen(h, b, { storage: { 'claude-desktop-route-enabled': 'true' } });
    const { page } = opened;
    await page.getByRole('button', { name: /Claude Desktop/ }).click();
    await addPreset(page, 'Anthropic');
    await editor(page).getByPlaceholder('填写 API Key').fill('sk-ant');
    await editor(page).getByRole('button', { name: '保存并使用' }).click();
    await editor(page).getByText('Anthropic 已写入 Claude Desktop，请完全退出后重新打开 Claude Desktop。').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('claude-desktop-route-enabled')), null);
    assert.equal(b.callsOf('configure_claude_desktop')[0].args.provider.authScheme, 'x-api-key');
    assert.equal(b.callsOf('set_claude_desktop_route').length, 0);
    await finish(opened);
  });

  test('"仅保存": an edited record in use, a new record, and a failed pin', async () => {
    const inUse = { id: 'p1', name: 'Relay', baseUrl: 'https://relay.test', model: 'glm-5', apiKey: 'sk-r', authToken: 'sk-r' };
    const b = fakeBackend({ read_claude_config: {} }, { version: 2, providers: [inUse], active: inUse });
    const opened = await openScreen(h, b);
    const { page } = opened;
    await until('the load save', () => b.state.saves.length === 1);

    await cardOf(page, 'Relay').getByRole('button', { name: '编辑' }).click();
    await editor(page).getByRole('button', { name: '手动填写' }).click();
    await editor(page).getByPlaceholder('输入模型 ID').fill('glm-5.1');
    await editor(page).getByText('未保存').waitFor();
    await editor(page).getByRole('button', { name: '仅保存' }).click();
    await editor(page).getByText('配置已保存').waitFor();
    await editor(page).getByText('已保存', { exact: true }).waitFor();
    await editor(page).getByRole('button', { name: '关闭编辑' }).click();
    assert.equal(await cardOf(page, 'Relay').getByRole('button', { name: '应用修改' }).count(), 1);
    assert.equal(b.state.saves[1].active.model, 'glm-5', 'the record in use is unchanged');
    assert.equal(b.state.saves[1].providers[0].model, 'glm-5.1');
    assert.equal(b.state.saves[1].providers[0].apiKey, 'sk-r', 'the key stays in the file');

    await addPreset(page, 'OpenAI');
    await editor(page).getByRole('button', { name: '仅保存' }).click();
    await editor(page).getByText('已添加供应商').waitFor();
    await editor(page).getByRole('button', { name: '关闭编辑' }).click();
    await cardOf(page, 'OpenAI').waitFor();

    await finish(opened);
  });

  test('a pin the file refuses leaves the list as it was', async () => {
    const list = [
      { id: 'a', name: 'Alpha', baseUrl: 'https://a.test' },
      { id: 'b', name: 'Beta', baseUrl: 'https://b.test' },
    ];
    const b = fakeBackend(
      { read_claude_config: {}, save_model_config: (args, n) => (n === 0 ? { value: { ok: true } } : { value: { ok: false, message: '磁盘已满' } }) },
      { version: 2, providers: list, active: null },
    );
    const opened = await openScreen(h, b);
    const { page } = opened;
    await until('the load save', () => b.callsOf('save_model_config').length === 1);
    await cardOf(page, 'Beta').getByRole('button', { name: '置顶', exact: true }).click();
    await page.getByText('置顶设置保存失败：磁盘已满').waitFor();
    const names = await page.locator('.provider-card strong').allInnerTexts();
    assert.deepEqual(names, ['Alpha', 'Beta']);
    assert.equal(await cardOf(page, 'Beta').getByRole('button', { name: '置顶', exact: true }).count(), 1);
    await finish(opened);
  });
});

describe('deleting', () => {
  test('the only Claude Desktop record in use returns Claude Desktop to its official mode', async () => {
    const rec = { id: 'd1', name: 'Gateway', baseUrl: 'https://gw.test', model: 'claude-sonnet-4-6', apiKey: 'k' };
    const b = fakeBackend({ restore_claude_desktop_official: { ok: true, message: '已恢复' } }, { version: 2, desktopProviders: [rec], desktopActive: rec });
    const opened = await openScreen(h, b);
    const { page } = opened;
    const questions = answerConfirms(page);
    await page.getByRole('button', { name: /Claude Desktop/ }).click();
    await cardOf(page, 'Gateway').getByRole('button', { name: '删除 Gateway' }).click();
    await page.getByText('已删除 Gateway').waitFor();
    assert.deepEqual(questions, ['确定删除“Gateway”吗？删除后会切换到下一份配置。']);
    assert.equal(b.callsOf('restore_claude_desktop_official').length, 1);
    assert.equal(b.callsOf('configure_claude_desktop').length, 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('claude-desktop-active')), null);
    assert.deepEqual(await storedJson(page, 'claude-desktop-providers'), []);
    const last = b.state.saves.at(-1);
    assert.deepEqual([last.desktopProviders, last.desktopActive], [[], null]);
    await page.getByText('从一个连接开始').waitFor();
    await finish(opened);
  });

  test('the only Claude Code record in use writes nothing to Claude Code', async () => {
    const rec = { id: 'c1', name: 'Solo', baseUrl: 'https://solo.test', model: 'm' };
    const b = fakeBackend({}, { version: 2, providers: [rec], active: rec });
    const opened = await openScreen(h, b);
    const { page } = opened;
    answerConfirms(page);
    await cardOf(page, 'Solo').getByRole('button', { name: '删除 Solo' }).click();
    await page.getByText('已删除 Solo').waitFor();
    assert.equal(b.callsOf('write_claude_config').length, 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('claude-active')), null);
    await finish(opened);
  });

  test('the next record in use is the list-order first, not the pinned one shown first; a refused switch changes nothing', async () => {
    const list = [
      { id: 'a', name: 'Active', baseUrl: 'https://a.test', model: 'm' },
      { id: 'b', name: 'Second', baseUrl: 'https://b.test', model: 'm', apiKey: 'sk-b' },
      { id: 'c', name: 'Pinned', baseUrl: 'https://c.test', model: 'm', pinned: true },
    ];
    const refused = fakeBackend({ write_claude_config: { ok: false } }, { version: 2, providers: list, active: list[0] });
    const first = await openScreen(h, refused);
    answerConfirms(first.page, [false, true]);
    assert.deepEqual(await first.page.locator('.provider-card strong').allInnerTexts(), ['Pinned', 'Active', 'Second']);
    await cardOf(first.page, 'Active').getByRole('button', { name: '删除 Active' }).click();
    assert.equal(refused.callsOf('write_claude_config').length, 0, 'declined: nothing happens');
    await cardOf(first.page, 'Active').getByRole('button', { name: '删除 Active' }).click();
    await first.page.getByText('删除失败：切换配置失败，未删除原记录').waitFor();
    assert.equal(refused.callsOf('write_claude_config')[0].args.provider.id, 'b');
    assert.equal(await first.page.locator('.provider-card').count(), 3);
    assert.equal((await storedJson(first.page, 'claude-active')).id, 'a');
    assert.equal(refused.state.saves.length, 1, 'only the load saved');
    await finish(first);

    const ok = fakeBackend({ write_claude_config: { ok: true, file: SETTINGS_FILE } }, { version: 2, providers: list, active: list[0] });
    const second = await openScreen(h, ok);
    answerConfirms(second.page);
    await cardOf(second.page, 'Active').getByRole('button', { name: '删除 Active' }).click();
    await second.page.getByText('已删除 Active').waitFor();
    assert.equal(ok.callsOf('write_claude_config')[0].args.provider.apiKey, 'sk-b', 'the key comes from memory');
    assert.equal((await storedJson(second.page, 'claude-active')).id, 'b');
    assert.equal(await cardOf(second.page, 'Second').getByText('使用中').count(), 1);
    await finish(second);
  });
});

describe('model queries', () => {
  const tiers = { defaultHaiku: 'glm-5', defaultSonnet: 'glm-5', defaultOpus: 'glm-5', defaultFable: 'glm-5' };
  const rec = { id: 'q', name: 'Query', baseUrl: 'https://q.test', model: 'glm-5', apiKey: 'sk-q', ...tiers };

  test('found, not listed and rejected answers', async () => {
    const answers = [
      { value: { ok: true, models: ['glm-5', 'glm-4.6'], endpoint: 'https://q.test/v1/models' } },
      { value: { ok: false } },
      { error: 'X' },
    ];
    const b = fakeBackend({ fetch_claude_models: (_args, n) => answers[n] }, { version: 2, providers: [rec], active: rec });
    const opened = await openScreen(h, b);
    const { page } = opened;
    await cardOf(page, 'Query').getByRole('button', { name: '编辑' }).click();
    const query = editor(page).getByRole('button', { name: '查询可用模型' });
    await query.click();
    await editor(page).getByText('找到 2 个模型 · https://q.test/v1/models').waitFor();
    assert.equal(b.callsOf('fetch_claude_models')[0].args.provider.apiKey, 'sk-q');
    await editor(page).getByRole('combobox', { name: '主模型' }).click();
    assert.deepEqual(await page.getByRole('listbox', { name: '主模型' }).getByRole('option').allInnerTexts(), ['选择已保存模型', 'glm-5', 'glm-4.6']);
    await page.keyboard.press('Escape');
    assert.equal(await editor(page).isVisible(), true, 'Escape closed only the menu');
    await query.click();
    await editor(page).getByText('查询失败：接口未返回模型列表').waitFor();
    await query.click();
    await editor(page).getByText('查询失败：X').waitFor();
    await finish(opened);
  });

  test('a late answer after switching to Claude Desktop changes nothing; reopening shows Claude Code', async () => {
    const b = fakeBackend({ fetch_claude_models: { pending: true } }, { version: 2, providers: [rec], active: rec });
    const opened = await openScreen(h, b);
    const { page } = opened;
    await cardOf(page, 'Query').getByRole('button', { name: '编辑' }).click();
    await editor(page).getByRole('button', { name: '查询可用模型' }).click();
    await editor(page).getByText('正在查询模型…').waitFor();
    await page.keyboard.press('Escape');
    // The editor cannot close while the query runs: the switch is pressed behind it.
    await page.evaluate(() => document.querySelector('.target-button:nth-child(2)').click());
    await page.getByText('从一个连接开始').waitFor();
    await page.evaluate(() => window.__resolve('fetch_claude_models', { ok: true, models: ['late'], endpoint: 'e' }));
    await page.waitForTimeout(200);
    assert.equal(await page.getByText(/找到 1 个模型/).count(), 0);
    assert.equal(await page.locator('.manager-status').count(), 0);
    await page.getByRole('button', { name: '首页', exact: true }).click();
    await page.getByRole('button', { name: '模型', exact: true }).click();
    assert.equal(await page.getByRole('button', { name: /Claude Code/ }).getAttribute('aria-pressed'), 'true');
    await cardOf(page, 'Query').waitFor();
    await finish(opened);
  });
});

test('a Claude Desktop record that needs the local route warns when the gateway is down; the preview masks the key', async () => {
  const rec = { id: 'r', name: 'Relay', baseUrl: 'https://relay.test', model: 'glm-5', apiKey: 'sk-secret' };
  const b = fakeBackend(
    { local_route_status: { configured: true, port: 28641, running: false, url: 'http://127.0.0.1:28641/claude-desktop' } },
    { version: 2, desktopProviders: [rec], desktopActive: rec },
  );
  const opened = await openScreen(h, b);
  const { page } = opened;
  await page.getByRole('button', { name: /Claude Desktop/ }).click();
  const line = page.locator('.manager-status');
  await line.getByText('Claude Desktop 中转连接尚未就绪，请编辑供应商后点击“保存并使用”检查连接。').waitFor();
  assert.match(await line.getAttribute('class'), /is-error/);
  await cardOf(page, 'Relay').getByRole('button', { name: '编辑' }).click();
  await editor(page).getByText('此模型将自动兼容。', { exact: false }).waitFor();
  await editor(page).getByText('配置预览').click();
  const preview = JSON.parse(await editor(page).getByTestId('config-preview').innerText());
  assert.equal(preview.inferenceGatewayApiKey, '••••••••');
  assert.equal(preview.inferenceGatewayBaseUrl, 'http://127.0.0.1:28641/claude-desktop');
  assert.ok(!(await editor(page).innerText()).includes('sk-secret'));
  await finish(opened);
});

describe('dialogs', () => {
  test('editor focus stays inside; Escape asks when dirty; the picker gives the focus back', async () => {
    const b = fakeBackend({ read_claude_config: {} });
    const opened = await openScreen(h, b);
    const { page } = opened;
    const questions = answerConfirms(page, [false, true]);
    const add = page.getByRole('button', { name: '添加供应商' });
    await add.click();
    const picker = page.getByRole('dialog', { name: '选择供应商' });
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), '关闭供应商选择');
    await page.keyboard.press('Shift+Tab');
    assert.ok(await picker.evaluate((d) => d.contains(document.activeElement)), 'Shift+Tab stays in the picker');
    await page.keyboard.press('Escape');
    await picker.waitFor({ state: 'detached' });
    await until('the focus on the add button', () => add.evaluate((el) => el === document.activeElement));

    await addPreset(page, '智谱 GLM');
    assert.equal(await page.evaluate(() => document.activeElement.closest('label')?.innerText.trim()), '供应商名称');
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await editor(page).evaluate((d) => d.contains(document.activeElement)), `Tab ${i} left the editor`);
    }
    await page.keyboard.press('Escape');
    assert.deepEqual(questions, ['有尚未保存的修改，确定关闭吗？']);
    assert.equal(await editor(page).isVisible(), true, 'declined: the editor stays');
    await page.keyboard.press('Escape');
    await editor(page).waitFor({ state: 'detached' });
    await until('the focus back on the add button', () => add.evaluate((el) => el === document.activeElement));
    await finish(opened);
  });

  test('the relay import fills name, address and key from a fenced text', async () => {
    const b = fakeBackend({ read_claude_config: {} });
    const opened = await openScreen(h, b);
    const { page } = opened;
    await page.getByRole('button', { name: '添加供应商' }).click();
    await page.getByRole('button', { name: /导入中转站/ }).click();
    const dialog = page.getByRole('dialog', { name: '导入中转站' });
    await dialog.getByText('选择中转站类型').waitFor();
    await dialog.getByRole('button', { name: /下一步/ }).click();
    const field = dialog.getByLabel('连接信息');
    assert.ok(await field.evaluate((el) => el === document.activeElement), 'the field takes the focus');
    assert.equal(await dialog.getByRole('button', { name: '解析并填写' }).isDisabled(), true);
    await page.keyboard.press('Control+Enter');
    await dialog.getByText('请粘贴中转站连接信息').waitFor();
    await field.fill('这是我的连接\n```json\n{"_type":"newapi_channel_conn","key":"sk-relay-1","url":"https://www.api.relay.test/"}\n```');
    assert.equal(await dialog.getByText('请粘贴中转站连接信息').count(), 0, 'editing clears the error');
    await dialog.getByRole('button', { name: '解析并填写' }).click();
    await editor(page).waitFor();
    assert.equal(await status(page).innerText(), '已导入 api.relay.test，请查询或填写模型名称后保存');
    assert.equal(await editor(page).getByLabel('供应商名称').inputValue(), 'api.relay.test');
    assert.equal(await editor(page).getByLabel('Base URL').inputValue(), 'https://www.api.relay.test');
    assert.equal(await editor(page).getByPlaceholder('填写 API Key').inputValue(), 'sk-relay-1');
    await editor(page).getByRole('button', { name: '仅保存' }).click();
    await editor(page).getByText('已添加供应商').waitFor();
    assert.equal(b.state.saves.at(-1).providers[0].authToken, 'sk-relay-1');
    await finish(opened);
  });

  test('the model select: a value outside the options last, and type-ahead', async () => {
    const rec = { id: 'm', name: 'Models', baseUrl: 'https://m.test', model: 'glm-5', availableModels: ['deepseek-v4-pro', 'deepseek-v4-flash', 'echo'] };
    const b = fakeBackend({ read_claude_config: {} }, { version: 2, providers: [rec], active: rec });
    const opened = await openScreen(h, b);
    const { page } = opened;
    await cardOf(page, 'Models').getByRole('button', { name: '编辑' }).click();
    const select = editor(page).getByRole('combobox', { name: '主模型' });
    await select.focus();
    await page.keyboard.press('d');
    await page.keyboard.press('e');
    const list = page.getByRole('listbox', { name: '主模型' });
    assert.deepEqual(await list.getByRole('option').allInnerTexts(), ['选择已保存模型', 'deepseek-v4-pro', 'deepseek-v4-flash', 'echo', 'glm-5']);
    const active = await select.getAttribute('aria-activedescendant');
    assert.equal(await page.locator(`[id="${active}"]`).innerText(), 'deepseek-v4-pro');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await select.innerText(), 'deepseek-v4-flash');
    assert.ok(await select.evaluate((el) => el === document.activeElement));
    await page.screenshot({ path: join(resultsDir, 'models-select.png') });
    await finish(opened);
  });
});
