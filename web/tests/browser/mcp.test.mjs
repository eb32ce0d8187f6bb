// The MCP screen in Chromium against a fake back end: loading, masking of error texts, the
// component location, the upgrade offer, the revision hand-over between the two components,
// the model pickers, confirmations and the tab keys.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, resultsDir, startHarness } from './harness.mjs';
import { RETURNING, answerConfirms, fakeBackend, until } from './models_support.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const CONFIG = 'C:\\Users\\me\\.claude.json';

const videoStatus = (over = {}) => ({
  installed: true,
  installedVersion: '0.3.2',
  bundledVersion: '0.3.2',
  registered: true,
  managed: true,
  configFile: CONFIG,
  revision: 'rev-A',
  installDirectory: 'C:\\Users\\me\\AppData\\Local\\Corvane\\mcp\\corvane-video',
  hasApiKey: true,
  baseUrl: 'https://relay.test/v1',
  model: 'doubao-seedance-2-0-pro',
  resolution: '1080p',
  ...over,
});

const imageStatus = (over = {}) => ({
  registered: true,
  managed: true,
  installed: true,
  componentVersion: '0.1.1',
  registrationId: 'corvane-image',
  legacy: false,
  hasApiKey: true,
  configFile: CONFIG,
  revision: 'rev-A',
  baseUrl: 'https://images.test/v1',
  model: 'gpt-image-2.5',
  outputMode: 'workspace',
  needsOutputMigration: false,
  ...over,
});

// Answers taken one a call, the last one for every call after.
const seq = (...answers) => (_args, n) => answers[Math.min(n, answers.length - 1)];

const write = (status) => ({ value: { ok: true, backupFile: 'C:\\Users\\me\\.claude\\backups\\b.json', status } });

/** The page on the MCP screen's video tab (or its home view), with the given answers. */
async function openMcp(answers = {}, { tab = 'video' } = {}) {
  const backend = fakeBackend({ mcp_status: videoStatus(), image_mcp_status: imageStatus(), ...answers });
  const opened = await openPage(h, { fake: backend.fake, storage: RETURNING });
  const { page } = opened;
  await page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name: 'MCP', exact: true }).click();
  await page.getByRole('heading', { name: 'MCP', exact: true }).waitFor();
  if (tab !== 'home') {
    await page.getByRole('button', { name: '内部 MCP · 进入配置' }).click();
    await until('the statuses', async () => (await busyLine(page).count()) === 0);
    if (tab === 'image') await page.getByRole('tab', { name: '生图' }).click();
  }
  return { ...opened, backend, calls: backend.callsOf };
}

async function finish(opened) {
  assert.deepEqual(opened.errors, []);
  assert.deepEqual(opened.refused, []);
  assert.deepEqual(opened.blocked, []);
  await opened.context.close();
}

const busyLine = (page) => page.locator('.mcp-notice[role=status]').filter({ hasText: '…' });
const notice = (page) => page.locator('.mcp-notice').filter({ hasNotText: /…$/ });
const button = (page, name) => page.getByRole('button', { name, exact: true });
const field = (page, label) => page.getByLabel(label, { exact: true });
const idle = (page) => until('the action to end', async () => (await busyLine(page).count()) === 0);

describe('loading', () => {
  test('an image-status failure on mount still fills the video form; the image form keeps its defaults', async () => {
    const opened = await openMcp({ image_mcp_status: { error: '读取失败：sk-secret123' } });
    const { page } = opened;
    const alert = page.getByRole('alert');
    assert.equal(await alert.innerText(), '部分 MCP 配置读取失败，请进入对应标签重新读取。');
    assert.equal(await field(page, '中转 API 地址').inputValue(), 'https://relay.test/v1');
    assert.equal(await field(page, '视频模型').inputValue(), 'doubao-seedance-2-0-pro');
    assert.equal(await field(page, '分辨率').inputValue(), '1080p');
    assert.equal(await page.locator('.mcp-video-head .mcp-badge').innerText(), '已配置');

    // The tab switch clears the notice; the image form holds the defaults and stays disabled.
    await page.getByRole('tab', { name: '生图' }).click();
    assert.equal(await page.getByRole('alert').count(), 0);
    assert.equal(await field(page, '生图 API 地址').inputValue(), 'https://pellow.com/v1');
    assert.equal(await field(page, '生图模型').inputValue(), 'gpt-image-2.5');
    assert.equal(await field(page, '生图 API 地址').isDisabled(), true);
    assert.equal(await page.locator('.mcp-video-head .mcp-badge').innerText(), '未配置');
    // Its own reload shows the real (masked) failure.
    await button(page, '重新读取').click();
    await page.getByRole('alert').waitFor();
    assert.equal(await page.getByRole('alert').innerText(), '读取失败：[已隐藏令牌]');
    await finish(opened);
  });

  test('the entry card opens the video tab while the load is still running and keeps its busy line', async () => {
    const opened = await openMcp({ mcp_status: { pending: true } }, { tab: 'home' });
    const { page } = opened;
    assert.equal(await button(page, '外部 MCP · 暂未开放 · 测试中').isDisabled(), true);
    await busyLine(page).waitFor();
    assert.equal(await busyLine(page).innerText(), '读取配置…');
    await button(page, '内部 MCP · 进入配置').click();
    await page.getByRole('tabpanel').waitFor();
    assert.equal(await field(page, '中转 API 地址').isDisabled(), true);
    assert.equal(await page.getByRole('tab', { name: '生图' }).isDisabled(), true);
    await page.evaluate((s) => window.__resolve('mcp_status', s), videoStatus());
    await idle(page);
    assert.equal(await field(page, '中转 API 地址').isDisabled(), false);
    await finish(opened);
  });

  test('without the bridge nothing is asked and both forms stay disabled', async () => {
    const opened = await openPage(h, { storage: RETURNING });
    const { page } = opened;
    await page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name: 'MCP', exact: true }).click();
    await button(page, '内部 MCP · 进入配置').click();
    await page.getByText('请在 Corvane 桌面版中安装和配置 MCP。').waitFor();
    assert.equal(await field(page, '中转 API 地址').isDisabled(), true);
    assert.equal(await page.locator('.mcp-global code').innerText(), '%USERPROFILE%\\.claude.json → mcpServers');
    await page.getByRole('tab', { name: '生图' }).click();
    await page.getByText('请在新版 Corvane 桌面版中管理生图 MCP。').waitFor();
    assert.equal(await field(page, '生图 API 地址').isDisabled(), true);
    assert.equal(await button(page, '重新读取').isDisabled(), true);
    await page.getByText('随附生图组件 v0.1.1').waitFor();
    await finish(opened);
  });
});

describe('masking', () => {
  // Each row: what is typed in the two forms, the failure text, what shows.
  const rows = [
    { video: 'my-video-key', image: '', failure: '令牌 my-video-key 无效（my-video-key）', shows: '令牌 [已隐藏令牌] 无效（[已隐藏令牌]）' },
    { video: '', image: '', failure: '401 sk-Ab_1-x 被拒绝', shows: '401 [已隐藏令牌] 被拒绝' },
    { video: '', image: '', failure: '令牌 SK-abc 被拒绝', shows: '令牌 SK-abc 被拒绝' },
    { video: 'vk-1', image: 'ik-2', failure: 'vk-1 / ik-2 / sk-zz', shows: '[已隐藏令牌] / [已隐藏令牌] / [已隐藏令牌]' },
  ];
  for (const row of rows) {
    test(`a failed video save of "${row.failure}" shows "${row.shows}"`, async () => {
      const opened = await openMcp({ save_video_mcp: { error: row.failure } });
      const { page } = opened;
      if (row.image) {
        await page.getByRole('tab', { name: '生图' }).click();
        await field(page, 'API 令牌').fill(row.image);
        await page.getByRole('tab', { name: '视频生成' }).click();
      }
      if (row.video) await field(page, 'API 令牌').fill(row.video);
      await button(page, '保存并启用').click();
      await page.getByRole('alert').waitFor();
      assert.equal(await page.getByRole('alert').innerText(), row.shows);
      // A failed save keeps the form and its changed mark.
      if (row.video) {
        assert.equal(await field(page, 'API 令牌').inputValue(), row.video);
        await page.getByText('有未保存的修改，保存后可检查连接。').waitFor();
      }
      await finish(opened);
    });
  }

  test('success notices and check messages show as received', async () => {
    const opened = await openMcp({
      check_video_mcp: { value: { ok: false, message: '上游拒绝 sk-live-1：请检查令牌' } },
      check_mcp_update: { value: { available: true, version: '0.4.0' } },
      check_image_mcp: { value: { ok: true, message: '已检查 sk-img-1 的配置' } },
    });
    const { page } = opened;
    await button(page, '检查连接').click();
    await page.getByRole('alert').waitFor();
    assert.equal(await page.getByRole('alert').innerText(), '上游拒绝 sk-live-1：请检查令牌');
    await button(page, '检查更新').click();
    await idle(page);
    assert.equal(await notice(page).innerText(), '发现新版本 v0.4.0，可安装后保存启用。');
    assert.equal(await notice(page).getAttribute('role'), 'status');

    await page.getByRole('tab', { name: '生图' }).click();
    await button(page, '检查配置').click();
    await idle(page);
    assert.equal(await notice(page).innerText(), '已检查 sk-img-1 的配置');
    assert.deepEqual((await opened.calls('check_image_mcp')).map((c) => c.args), [{ revision: 'rev-A' }]);
    await finish(opened);
  });
});

describe('location and upgrade', () => {
  const pick = (answer) => ({ 'plugin:dialog|open': answer });

  test('a picked folder gains corvane-video; a corvane-video folder is taken as it is', async () => {
    const opened = await openMcp(
      pick(seq({ value: 'D:\\Tools\\' }, { value: 'D:\\Tools\\Corvane-Video\\' }, { value: null })),
    );
    const { page } = opened;
    await button(page, '选择目录').click();
    await idle(page);
    assert.equal(await field(page, '组件安装位置').inputValue(), 'D:\\Tools/corvane-video');
    const [dialog] = await opened.calls('plugin:dialog|open');
    assert.equal(dialog.args.options.title, '选择组件存放文件夹（会创建 corvane-video 子目录）');
    assert.equal(dialog.args.options.directory, true);
    await button(page, '选择目录').click();
    await idle(page);
    assert.equal(await field(page, '组件安装位置').inputValue(), 'D:\\Tools\\Corvane-Video');
    // A closed picker changes nothing.
    await button(page, '选择目录').click();
    await idle(page);
    assert.equal(await field(page, '组件安装位置').inputValue(), 'D:\\Tools\\Corvane-Video');
    await finish(opened);
  });

  test('D:\\Tools\\Corvane-Video against d:/tools/corvane-video/ counts as unchanged', async () => {
    const opened = await openMcp({
      mcp_status: videoStatus({ installDirectory: 'd:/tools/corvane-video/' }),
      ...pick({ value: 'D:\\Tools\\Corvane-Video\\' }),
    });
    const { page } = opened;
    await button(page, '选择目录').click();
    await idle(page);
    assert.equal(await field(page, '组件安装位置').inputValue(), 'D:\\Tools\\Corvane-Video');
    assert.equal(await button(page, '安装到所选位置').count(), 0);
    assert.equal(await button(page, '检查连接').isDisabled(), false);
    await finish(opened);
  });

  test('a changed location blocks update and save until it is installed or undone', async () => {
    const moved = videoStatus({ installDirectory: 'E:\\MCP/corvane-video' });
    const opened = await openMcp({
      ...pick({ value: 'E:\\MCP' }),
      check_mcp_update: { value: { available: true, version: '0.4.0' } },
      install_video_mcp: { value: moved },
    });
    const { page } = opened;
    await button(page, '检查更新').click();
    await button(page, '更新至 v0.4.0').waitFor();
    await button(page, '选择目录').click();
    await button(page, '安装到所选位置').waitFor();
    await page.getByText('点击“安装到所选位置”，再“保存并启用”切换路径。已有任务记录继续使用原位置。').waitFor();
    for (const name of ['检查更新', '更新至 v0.4.0', '保存并启用', '检查连接']) {
      assert.equal(await button(page, name).isDisabled(), true, name);
    }
    await button(page, '取消更改').click();
    assert.equal(await field(page, '组件安装位置').inputValue(), videoStatus().installDirectory);
    assert.equal(await button(page, '安装到所选位置').count(), 0);
    for (const name of ['检查更新', '更新至 v0.4.0', '保存并启用', '检查连接']) {
      assert.equal(await button(page, name).isDisabled(), false, name);
    }

    // Installing to the new place sends it, without a version, and keeps typed edits.
    await field(page, '视频模型').fill('typed-model');
    await button(page, '选择目录').click();
    await button(page, '安装到所选位置').click();
    await idle(page);
    assert.deepEqual((await opened.calls('install_video_mcp')).map((c) => c.args), [
      { expectedVersion: null, installDirectory: 'E:\\MCP/corvane-video' },
    ]);
    assert.equal(await notice(page).innerText(), '组件已安装到所选位置。点击保存并启用，再重新启动 Claude Code 即可使用。');
    assert.equal(await field(page, '视频模型').inputValue(), 'typed-model');
    assert.equal(await button(page, '更新至 v0.4.0').count(), 0, 'the install ends the offer');
    assert.equal(await button(page, '安装到所选位置').count(), 0);
    await finish(opened);
  });

  test('installed 0.3.0 with 0.3.2 built in offers the upgrade and blocks save and check', async () => {
    const opened = await openMcp({
      mcp_status: videoStatus({ installedVersion: '0.3.0' }),
      install_video_mcp: { value: videoStatus() },
    });
    const { page } = opened;
    await page.getByText('已安装 v0.3.0').waitFor();
    assert.equal(await button(page, '保存并启用').isDisabled(), true);
    assert.equal(await button(page, '检查连接').isDisabled(), true);
    await button(page, '升级组件至 v0.3.2').click();
    await idle(page);
    assert.deepEqual((await opened.calls('install_video_mcp')).map((c) => c.args), [
      { expectedVersion: null, installDirectory: videoStatus().installDirectory },
    ]);
    await page.getByText('已安装 v0.3.2').waitFor();
    assert.equal(await button(page, '升级组件至 v0.3.2').count(), 0);
    assert.equal(await button(page, '保存并启用').isDisabled(), false);
    assert.equal(await button(page, '检查连接').isDisabled(), false);
    await finish(opened);
  });

  test('the update offer installs its own version', async () => {
    const opened = await openMcp({
      check_mcp_update: { value: { available: true, version: '0.4.0' } },
      install_video_mcp: { value: videoStatus({ installedVersion: '0.4.0' }) },
    });
    const { page } = opened;
    await button(page, '检查更新').click();
    await button(page, '更新至 v0.4.0').click();
    await idle(page);
    assert.equal((await opened.calls('install_video_mcp'))[0].args.expectedVersion, '0.4.0');
    await finish(opened);
  });
});

describe('revision hand-over', () => {
  test('a video save sent with A and answered B makes the next image save send B', async () => {
    const opened = await openMcp({
      save_video_mcp: write(videoStatus({ revision: 'rev-B' })),
      save_image_mcp: write(imageStatus({ revision: 'rev-C' })),
      remove_video_mcp: write(videoStatus({ registered: false, managed: false, revision: 'rev-D' })),
    });
    const { page } = opened;
    await field(page, 'API 令牌').fill('typed-key');
    await button(page, '保存并启用').click();
    await idle(page);
    assert.equal(await notice(page).innerText(), '已保存到全局 mcpServers。请重新启动 Claude Code，在 /mcp 中查看连接。');
    const [save] = await opened.calls('save_video_mcp');
    assert.deepEqual(save.args, {
      settings: { baseUrl: 'https://relay.test/v1', model: 'doubao-seedance-2-0-pro', apiKey: 'typed-key', resolution: '1080p' },
      revision: 'rev-A',
    });
    assert.equal(await field(page, 'API 令牌').inputValue(), '', 'the refill empties the key');

    await page.getByRole('tab', { name: '生图' }).click();
    await button(page, '保存并启用').click();
    await idle(page);
    assert.equal((await opened.calls('save_image_mcp'))[0].args.revision, 'rev-B');
    assert.deepEqual((await opened.calls('save_image_mcp'))[0].args.settings, {
      baseUrl: 'https://images.test/v1',
      model: 'gpt-image-2.5',
      apiKey: '',
    });

    // The image save answered C; the video status, on B, moves on to C as well.
    const confirms = answerConfirms(page, [true]);
    await page.getByRole('tab', { name: '视频生成' }).click();
    await button(page, '移除视频 MCP 配置').click();
    await idle(page);
    assert.deepEqual(confirms, ['移除全局视频 MCP 配置？其他 MCP、已生成的视频和组件文件会保留。']);
    assert.deepEqual((await opened.calls('remove_video_mcp')).map((c) => c.args), [{ revision: 'rev-C' }]);
    assert.equal(await button(page, '移除视频 MCP 配置').count(), 0);
    await finish(opened);
  });

  test('another revision is left alone', async () => {
    const opened = await openMcp({
      image_mcp_status: imageStatus({ revision: 'rev-OTHER' }),
      save_video_mcp: write(videoStatus({ revision: 'rev-B' })),
      save_image_mcp: write(imageStatus({ revision: 'rev-C' })),
    });
    const { page } = opened;
    await button(page, '保存并启用').click();
    await idle(page);
    await page.getByRole('tab', { name: '生图' }).click();
    await button(page, '保存并启用').click();
    await idle(page);
    assert.equal((await opened.calls('save_image_mcp'))[0].args.revision, 'rev-OTHER');
    await finish(opened);
  });
});

describe('model pickers', () => {
  const many = Array.from({ length: 150 }, (_, i) => `seedance-model-${String(i).padStart(3, '0')}`);

  test('150 models give 100 buttons and the narrowing line; the search filters; a click chooses', async () => {
    const opened = await openMcp({ query_video_models: { value: { models: many } } });
    const { page } = opened;
    await button(page, '查询模型').click();
    await idle(page);
    assert.equal(await notice(page).innerText(), '已查询到 150 个模型，请搜索并选择视频模型。');
    const results = page.getByRole('group', { name: '查询结果' });
    assert.equal(await results.getByRole('button').count(), 100);
    await page.getByText('显示前 100 个结果，请输入关键词缩小范围。').waitFor();
    assert.deepEqual((await opened.calls('query_video_models')).map((c) => c.args), [
      { baseUrl: 'https://relay.test/v1', apiKey: null, revision: 'rev-A' },
    ]);

    await field(page, '搜索模型').fill('MODEL-14');
    assert.equal(await results.getByRole('button').count(), 10);
    assert.equal(await page.getByText('显示前 100 个结果，请输入关键词缩小范围。').count(), 0);
    await results.getByRole('button', { name: 'seedance-model-142' }).click();
    assert.equal(await field(page, '视频模型').inputValue(), 'seedance-model-142');
    assert.equal(await results.getByRole('button', { name: 'seedance-model-142' }).getAttribute('aria-pressed'), 'true');
    await field(page, '搜索模型').fill('nothing-like-this');
    await page.getByText('没有匹配的模型，可修改搜索词或手动填写模型 ID。').waitFor();

    // Editing the model keeps the picker; editing the address or the key hides it.
    await field(page, '视频模型').fill('typed');
    assert.equal(await results.count(), 1);
    await field(page, 'API 令牌').fill('k');
    assert.equal(await results.count(), 0);
    await button(page, '查询模型').click();
    await idle(page);
    assert.equal(await results.count(), 1);
    await field(page, '中转 API 地址').fill('https://other.test/v1');
    assert.equal(await results.count(), 0);
    await finish(opened);
  });

  test('the two empty lists read differently; a failed query leaves no picker', async () => {
    const opened = await openMcp({
      query_video_models: seq({ value: { models: [] } }, { error: '模型查询失败' }),
      query_image_models: { value: { models: [] } },
    });
    const { page } = opened;
    await button(page, '查询模型').click();
    await idle(page);
    assert.equal(await notice(page).innerText(), '当前令牌没有可见模型，请检查分组和权限。');
    await page.getByRole('group', { name: '查询结果' }).waitFor({ state: 'attached' });
    await page.getByText('没有匹配的模型，可修改搜索词或手动填写模型 ID。').waitFor();
    await button(page, '查询模型').click();
    await page.getByRole('alert').waitFor();
    assert.equal(await page.getByRole('group', { name: '查询结果' }).count(), 0);

    await page.getByRole('tab', { name: '生图' }).click();
    await button(page, '查询模型').click();
    await idle(page);
    assert.equal(await notice(page).innerText(), '当前令牌没有可见模型，请检查分组和权限，也可手动填写模型 ID。');
    await page.getByText('当前令牌没有可见模型，可手动填写模型 ID。').waitFor();
    assert.equal(await page.getByText('没有匹配的模型，可修改搜索词或手动填写模型 ID。').count(), 0);
    const imageResults = page.getByRole('group', { name: '生图模型查询结果' });
    await field(page, '生图模型').fill('typed');
    assert.equal(await imageResults.count(), 1);
    await field(page, 'API 令牌').fill('k');
    assert.equal(await imageResults.count(), 0);
    await finish(opened);
  });

  test('the video query tests the raw address, the image query the trimmed one', async () => {
    const opened = await openMcp({
      mcp_status: videoStatus({ hasApiKey: false }),
      image_mcp_status: imageStatus({ hasApiKey: false }),
    });
    const { page } = opened;
    assert.equal(await button(page, '查询模型').isDisabled(), true, 'no key typed or saved');
    await field(page, 'API 令牌').fill('k');
    await field(page, '中转 API 地址').fill('  ');
    assert.equal(await button(page, '查询模型').isDisabled(), false);
    await page.getByRole('tab', { name: '生图' }).click();
    await field(page, 'API 令牌').fill('k');
    assert.equal(await button(page, '查询模型').isDisabled(), false);
    await field(page, '生图 API 地址').fill('  ');
    assert.equal(await button(page, '查询模型').isDisabled(), true);
    await field(page, '生图 API 地址').fill('https://x.test/v1');
    await field(page, 'API 令牌').fill('   ');
    assert.equal(await button(page, '查询模型').isDisabled(), true);
    await finish(opened);
  });
});

describe('confirmations and keys', () => {
  test('a declined reload sends nothing and keeps the edits; an accepted one reloads', async () => {
    const opened = await openMcp({ mcp_status: seq({ value: videoStatus() }, { value: videoStatus({ model: 'fresh' }) }) });
    const { page } = opened;
    const confirms = answerConfirms(page, [false, false, true]);
    await field(page, '视频模型').fill('edited');
    await button(page, '重新读取').click();
    await page.getByRole('tab', { name: '生图' }).click();
    await field(page, '生图模型').fill('edited-image');
    await button(page, '重新读取').click();
    assert.equal((await opened.calls('mcp_status')).length, 1);
    assert.equal((await opened.calls('image_mcp_status')).length, 1);
    assert.equal(await field(page, '生图模型').inputValue(), 'edited-image');
    assert.deepEqual(confirms, ['重新读取会放弃尚未保存的修改，继续吗？', '重新读取会放弃尚未保存的生图修改，继续吗？']);

    await page.getByRole('tab', { name: '视频生成' }).click();
    assert.equal(await field(page, '视频模型').inputValue(), 'edited');
    await button(page, '重新读取').click();
    await idle(page);
    assert.equal(await field(page, '视频模型').inputValue(), 'fresh');
    assert.equal((await opened.calls('mcp_status')).length, 2);
    await finish(opened);
  });

  test('a declined removal sends nothing', async () => {
    const opened = await openMcp({}, { tab: 'image' });
    const { page } = opened;
    const confirms = answerConfirms(page, [false]);
    await button(page, '移除生图 MCP 配置').click();
    assert.deepEqual(confirms, ['移除全局生图 MCP 配置？视频 MCP、其它 MCP 和已生成图片会保留。']);
    assert.equal((await opened.calls('remove_image_mcp')).length, 0);
    await finish(opened);
  });

  test('arrow, Home and End keys move the view and the focus between the tabs', async () => {
    const opened = await openMcp();
    const { page } = opened;
    const focused = () => page.evaluate(() => document.activeElement?.id);
    const selected = () => page.locator('[role=tab][aria-selected=true]').getAttribute('id');
    await page.locator('#video-tab').focus();
    const steps = [
      ['ArrowRight', 'image-tab'],
      ['ArrowRight', 'video-tab'],
      ['ArrowLeft', 'image-tab'],
      ['Home', 'video-tab'],
      ['End', 'image-tab'],
      ['ArrowLeft', 'video-tab'],
    ];
    for (const [key, id] of steps) {
      await page.keyboard.press(key);
      assert.equal(await focused(), id, key);
      assert.equal(await selected(), id, key);
      assert.equal(await page.locator(`#${id}`).getAttribute('tabindex'), '0');
    }
    await page.locator('#image-panel, #video-panel').waitFor();
    assert.equal(await page.locator('#video-panel').count(), 1);
    await button(page, '返回 MCP').click();
    await button(page, '内部 MCP · 进入配置').waitFor();
    await finish(opened);
  });
});

describe('pictures', () => {
  test('both tabs at 1360 x 900', async () => {
    const opened = await openMcp({ mcp_status: videoStatus({ registered: false, managed: false, hasApiKey: false }) });
    const { page } = opened;
    await page.screenshot({ path: join(resultsDir, 'mcp-video-1360x900.png') });
    await page.getByRole('tab', { name: '生图' }).click();
    await page.screenshot({ path: join(resultsDir, 'mcp-image-1360x900.png') });
    await button(page, '返回 MCP').click();
    await page.screenshot({ path: join(resultsDir, 'mcp-home-1360x900.png') });
    await finish(opened);
  });
});
