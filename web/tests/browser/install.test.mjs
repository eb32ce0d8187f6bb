// The install page against the fake transport: start work, tool actions and their progress,
// Claude Desktop, the VS Code extension and the Codex card.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, resultsDir, startHarness } from './harness.mjs';
import { DETECTED, RETURNING, callsOf, card, deferred, event, gotoInstall, installAnswers, status } from './install_support.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const open = (answers, more = {}) =>
  openPage(h, { fake: { answers: installAnswers(answers), ...(more.answer ? { answer: more.answer } : {}) }, storage: RETURNING, ...more.page });

const texts = (locator) => locator.allInnerTexts();

describe('start work', () => {
  test('the four start calls run under the loading view; cards read 检测中 until detect_all answers', async () => {
    const { page, context, errors } = await open({ read_model_config: { pending: true }, detect_all: { pending: true } });
    await page.getByText('正在恢复模型配置…').waitFor();
    await page.waitForFunction(() =>
      ['get_install_root', 'detect_all', 'detect_claude_desktop', 'detect_claude_desktop_localization'].every((c) =>
        window.__calls.some((x) => x.cmd === c),
      ),
    );
    await page.evaluate(() => window.__resolve('read_model_config', {}));
    await gotoInstall(page);
    const node = card(page, /Node\.js/);
    assert.equal(await node.locator('.tool-state').innerText(), '检测中');
    assert.equal(await node.locator('.tool-version').innerText(), '读取中…');
    assert.equal(await node.getByRole('button', { name: '检测中' }).isDisabled(), true);

    await page.evaluate((d) => window.__resolve('detect_all', d), DETECTED);
    await page.getByText('2/ 4 已就绪').waitFor();
    await page.getByText('2 / 3', { exact: true }).waitFor();
    await page.getByText('0 / 1 本机工具').waitFor();
    assert.equal(await node.locator('.tool-state').innerText(), '已就绪');
    assert.equal(await node.locator('.tool-version').innerText(), 'v22.12.0');
    const vscode = card(page, /Visual Studio Code/);
    assert.equal(await vscode.locator('.tool-state').innerText(), '未安装');
    assert.equal(await vscode.locator('.tool-version').innerText(), '等待安装');
    assert.deepEqual(await texts(card(page, /Git for Windows/).getByRole('button')), ['卸载']);
    assert.deepEqual(await texts(vscode.getByRole('button')), ['安装']);
    await page.getByText('安装目录：D:\\Corvane').waitFor();
    await page.getByRole('button', { name: '更换路径' }).waitFor();
    assert.deepEqual(errors, []);
    await page.screenshot({ path: join(resultsDir, 'install-page-1360x900.png') });
    await context.close();
  });

  test('only the latest detection applies; a failing one still ends 检测中; an empty version keeps the text', async () => {
    const first = deferred();
    const third = deferred();
    const { page, context } = await open(
      {},
      {
        answer: (cmd, _args, n) => {
          if (cmd !== 'detect_all') return undefined;
          if (n === 0) return first.promise;
          if (n === 1) return { error: '检测失败' };
          if (n === 2) return third.promise;
          return { value: [status('node', true, ''), status('git', false)] };
        },
      },
    );
    await gotoInstall(page);
    const node = card(page, /Node\.js/);
    // The second detection (the check row) fails while the first is still out.
    await page.getByRole('button', { name: '检查软件更新' }).click();
    await node.locator('.tool-state', { hasText: '未安装' }).waitFor();
    first.resolve({ value: DETECTED });
    await page.waitForTimeout(300);
    assert.equal(await node.locator('.tool-state').innerText(), '未安装', 'an overtaken answer changes nothing');

    await page.getByRole('button', { name: '检查软件更新' }).click();
    third.resolve({ value: DETECTED });
    await node.locator('.tool-state', { hasText: '已就绪' }).waitFor();
    await page.getByRole('button', { name: '检查软件更新' }).click();
    await card(page, /Git for Windows/).locator('.tool-state', { hasText: '未安装' }).waitFor();
    assert.equal(await node.locator('.tool-version').innerText(), 'v22.12.0', 'an empty version keeps the earlier text');
    await context.close();
  });
});

describe('tool actions', () => {
  const NO_ROOT = { get_install_root: { value: null } };
  const cases = [
    {
      name: 'Node.js without a root, the picker answers null',
      answers: { ...NO_ROOT, 'plugin:dialog|open': { value: null } },
      act: (page) => card(page, /Node\.js/).getByRole('button', { name: '安装' }),
      detected: [status('node', false)],
      want: { set_install_root: [], install_tool: [] },
    },
    {
      name: 'Node.js without a root, a chosen path that is stored',
      answers: {
        ...NO_ROOT,
        'plugin:dialog|open': { value: 'E:\\Dev' },
        set_install_root: { value: { ok: true, path: 'E:\\Dev' } },
        install_tool: { value: { ok: true } },
      },
      act: (page) => card(page, /Node\.js/).getByRole('button', { name: '安装' }),
      detected: [status('node', false)],
      text: '安装目录：E:\\Dev',
      want: { set_install_root: [{ path: 'E:\\Dev' }], install_tool: [{ id: 'node', expectedVersion: null }] },
    },
    {
      name: 'an installed claude with an npm offer needs no root',
      answers: { ...NO_ROOT, install_tool: { value: { ok: true } } },
      act: (page) => card(page, /Claude Code/).getByRole('button', { name: '更新' }),
      detected: [status('claude', true, '1.0.0')],
      text: '可更新至 v2.0.0',
      want: { 'plugin:dialog|open': [], install_tool: [{ id: 'claude', expectedVersion: '2.0.0' }] },
    },
    {
      name: 'removing Git needs no root',
      answers: { ...NO_ROOT, uninstall_tool: { value: { ok: true } } },
      act: (page) => card(page, /Git for Windows/).getByRole('button', { name: '卸载' }),
      detected: [status('git', true, '2.47.1')],
      want: { 'plugin:dialog|open': [], uninstall_tool: [{ id: 'git' }] },
    },
    {
      name: 'a failed install with error output',
      answers: { install_tool: { value: { ok: false, stderr: 'E1' } } },
      act: (page) => card(page, /Node\.js/).getByRole('button', { name: '安装' }),
      detected: [status('node', false)],
      text: 'Node.js 安装失败：E1',
    },
    {
      name: 'a failed install without any text',
      answers: { install_tool: { value: { ok: false } } },
      act: (page) => card(page, /Node\.js/).getByRole('button', { name: '安装' }),
      detected: [status('node', false)],
      text: 'Node.js 安装失败：操作失败',
    },
    {
      name: 'a rejected Git update',
      answers: {
        get_software_releases: { value: { ok: true, releases: [{ id: 'git', version: '2.48.0', enabled: true }] } },
        install_tool: { error: 'X' },
      },
      act: (page) => card(page, /Git for Windows/).getByRole('button', { name: '更新' }),
      detected: [status('git', true, '2.47.1')],
      text: 'Git for Windows 更新失败：X',
      want: { install_tool: [{ id: 'git', expectedVersion: '2.48.0' }] },
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { page, context } = await open({ detect_all: { value: c.detected }, ...c.answers });
      await gotoInstall(page);
      await page.getByText('检测中').first().waitFor({ state: 'detached' });
      if (c.name.includes('offer')) await page.getByText(c.text).waitFor();
      const button = c.act(page);
      await button.click();
      if (c.text) await page.getByText(c.text, { exact: true }).waitFor();
      await page.locator('.tool-card-busy').waitFor({ state: 'detached' });
      for (const [cmd, args] of Object.entries(c.want ?? {})) assert.deepEqual(await callsOf(page, cmd), args, cmd);
      await context.close();
    });
  }

  test("the notice keeps the back end's line breaks", async () => {
    const output = 'winget 输出：\n\n找不到与输入条件匹配的程序包。\n直接安装也失败：安装包校验失败';
    const { page, context } = await open({
      detect_all: { value: [status('node', false)] },
      install_tool: { value: { ok: false, stderr: output } },
    });
    await gotoInstall(page);
    await page.getByText('检测中').first().waitFor({ state: 'detached' });
    await card(page, /Node\.js/).getByRole('button', { name: '安装' }).click();
    const notice = page.getByRole('alert').filter({ hasText: 'Node.js 安装失败：winget 输出：' });
    await notice.waitFor();
    // As drawn: one line for each of the text's lines, the empty one included.
    assert.equal(await notice.innerText(), `Node.js 安装失败：${output}`);
    const lineHeight = await notice.evaluate((e) => parseFloat(getComputedStyle(e).lineHeight) || 0);
    const box = await notice.evaluate((e) => e.getBoundingClientRect().height);
    assert.ok(lineHeight === 0 || box >= 4 * lineHeight, `the notice is ${box} px high (line ${lineHeight} px)`);
    await context.close();
  });

  test('a declined Claude Code removal sends nothing; a second click while busy sends nothing more', async () => {
    const dialogs = [];
    const { page, context } = await open({
      detect_all: { value: [status('claude', true, '2.0.0'), status('node', false)] },
      install_tool: { pending: true },
    });
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await gotoInstall(page);
    await card(page, /Claude Code/).getByRole('button', { name: '卸载' }).click();
    assert.deepEqual(dialogs, ['这会卸载 Claude Code，并删除全局 .claude 配置、历史和缓存。项目目录里的 .claude 不会删除。确定继续吗？']);
    assert.deepEqual(await callsOf(page, 'uninstall_tool'), []);

    const install = card(page, /Node\.js/).getByRole('button', { name: '安装' });
    await install.click();
    await page.locator('.tool-card-busy').waitFor();
    await install.click({ force: true });
    await install.evaluate((b) => b.click());
    assert.equal((await callsOf(page, 'install_tool')).length, 1);
    await context.close();
  });

  test('the estimate strip: 10% after a tick, 90% after 30 and 40, kept across screens, gone at the end', async () => {
    const { page, context } = await openPage(h, {
      fake: { answers: installAnswers({ detect_all: { value: [status('node', false)] }, install_tool: { pending: true } }) },
      storage: RETURNING,
      clock: true,
    });
    await gotoInstall(page);
    const node = card(page, /Node\.js/);
    await node.getByRole('button', { name: '安装' }).click();
    const strip = node.locator('.tool-percent-progress');
    await strip.getByText('正在处理').waitFor();
    assert.equal(await strip.locator('b').innerText(), '1%');
    await page.clock.runFor(520);
    assert.equal(await strip.locator('b').innerText(), '10%');
    await page.clock.runFor(520 * 29);
    assert.equal(await strip.locator('b').innerText(), '90%');
    await page.getByRole('button', { name: '首页' }).click();
    await page.clock.runFor(520 * 10);
    await gotoInstall(page);
    assert.equal(await strip.locator('b').innerText(), '90%');
    assert.equal(await strip.evaluate((e) => e.style.getPropertyValue('--tool-progress')), '90%');
    await page.evaluate(() => window.__resolve('install_tool', { ok: true }));
    await strip.waitFor({ state: 'detached' });
    await context.close();
  });
});

describe('Claude Desktop', () => {
  const installedAt = (version) => ({
    detect_claude_desktop: { value: status('claude-desktop', true, version) },
  });
  const desktopCard = (page) => page.locator('.desktop-card');
  const RELEASES = {
    get_software_releases: {
      value: {
        ok: true,
        releases: [
          { id: 'claude-desktop', version: '2.31226.1.0', enabled: true, label: 'x' },
          { id: 'claude-desktop', version: '4.23118.1.0', enabled: true },
        ],
      },
    },
  };

  test('installed at the built-in version: state, pill and 修复安装 for 9月', async () => {
    const { page, context } = await open({ ...installedAt('1.46388.4.0'), install_claude_desktop: { value: { ok: true } } });
    await gotoInstall(page);
    const c = desktopCard(page);
    await c.getByText('已安装 v1.46388.4.0').waitFor();
    await c.getByText('可汉化').waitFor();
    assert.deepEqual(await c.locator('option').allInnerTexts(), ['9月']);
    await c.getByRole('button', { name: '修复安装' }).click();
    await page.getByText('修复安装成功').waitFor();
    assert.deepEqual(await callsOf(page, 'install_claude_desktop'), [{ installerPath: null, expectedVersion: null }]);
    await context.close();
  });

  test('releases newest first; the newest is chosen and sent; progress during an install only', async () => {
    // The second detection (the check row's) is answered only while the install runs.
    const late = deferred();
    const { page, context } = await open(
      { ...installedAt('1.46388.4.0'), ...RELEASES, install_claude_desktop: { pending: true } },
      { answer: (cmd, _args, n) => (cmd === 'detect_claude_desktop' && n === 1 ? late.promise : undefined) },
    );
    await gotoInstall(page);
    const c = desktopCard(page);
    await c.getByRole('button', { name: '升级到此版本' }).waitFor();
    assert.deepEqual(await c.locator('option').allInnerTexts(), ['11月', '10月', '9月']);
    assert.equal(await c.getByLabel('选择安装版本').inputValue(), '4.23118.1.0');
    await event(page, 'corvane:claude-desktop-progress', { message: '正在下载安装包' });
    await page.waitForTimeout(200);
    await c.getByText('已安装 v1.46388.4.0').waitFor();

    await page.getByRole('button', { name: '检查软件更新' }).click();
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'detect_claude_desktop').length === 2);
    await c.getByRole('button', { name: '升级到此版本' }).click();
    await c.getByText('安装中…').waitFor();
    await event(page, 'corvane:claude-desktop-progress', { message: '正在下载安装包' });
    await c.getByText('下载中…').waitFor();
    // A detection answered during the operation is dropped.
    late.resolve({ value: status('claude-desktop', false) });
    await page.waitForTimeout(300);
    await c.getByText('下载中…').waitFor();
    await c.getByText('可汉化').waitFor();
    await page.evaluate(() =>
      window.__resolve('install_claude_desktop', {
        ok: true,
        detected: { id: 'claude-desktop', installed: true, version: '4.23118.1.0', path: 'x' },
      }),
    );
    await page.getByText('升级成功').waitFor();
    assert.deepEqual(await callsOf(page, 'install_claude_desktop'), [{ installerPath: null, expectedVersion: '4.23118.1.0' }]);

    await c.getByLabel('选择安装版本').selectOption('1.46388.4.0');
    await c.getByRole('button', { name: '修复安装' }).waitFor();
    await context.close();
  });

  test('toasts of a failed install, a cancelled localisation, the icon and a removal', async () => {
    const { page, context } = await open({
      install_claude_desktop: { value: { ok: false, message: '下载失败：HTTP 503' } },
    });
    await gotoInstall(page);
    const c = desktopCard(page);
    await c.getByRole('button', { name: '安装此版本' }).click();
    const toast = page.locator('.toast').last();
    await toast.getByText('安装失败').waitFor();
    await toast.getByText('网络连接失败，请重试').waitFor();
    await context.close();

    const dialogs = [];
    let removed = false;
    const second = await open(
      {
        ...installedAt('1.46388.4.0'),
        install_claude_desktop_localization: { value: { ok: false, message: '已取消11月版汉化，未修改 Claude 文件。' } },
        create_claude_desktop_shortcut: { value: { ok: true } },
      },
      {
        // The machine as the back end sees it: gone once the removal has run.
        answer: (cmd) => {
          if (cmd === 'uninstall_claude_desktop') {
            removed = true;
            return { value: { ok: true, detected: status('claude-desktop', false) } };
          }
          if (cmd === 'detect_claude_desktop' && removed) return { value: status('claude-desktop', false) };
          return undefined;
        },
      },
    );
    const p = second.page;
    p.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.accept();
    });
    await gotoInstall(p);
    const d = desktopCard(p);
    await d.getByRole('button', { name: '一键汉化' }).click();
    await p.locator('.toast', { hasText: '汉化失败' }).getByText('已取消操作').waitFor();
    await d.getByRole('button', { name: '创建桌面图标' }).click();
    await p.locator('.toast').getByText('图标创建成功').waitFor();
    await d.getByRole('button', { name: '卸载' }).click();
    await p.locator('.toast').getByText('卸载成功').waitFor();
    assert.deepEqual(dialogs, ['确定卸载 Claude Desktop 吗？']);
    await d.getByText('未安装', { exact: true }).waitFor();
    assert.equal(await d.locator('.desktop-pill').count(), 0);
    await second.context.close();
  });
});

describe('VS Code extension', () => {
  test('配置 shows its status, follows progress on any screen and ends with the answer', async () => {
    const { page, context } = await open({ install_claude_vscode_extension: { pending: true } });
    await gotoInstall(page);
    const c = page.locator('.vscode-card');
    await c.getByText('点击配置开始检测').waitFor();
    await c.getByRole('button', { name: '配置' }).click();
    await c.getByText('正在检测 VS Code 和 Claude Code 扩展…').waitFor();
    await page.getByRole('button', { name: '首页' }).click();
    await event(page, 'corvane:claude-vscode-progress', { message: '正在安装 Claude Code 扩展' });
    await gotoInstall(page);
    await c.getByText('正在安装 Claude Code 扩展').waitFor();
    await event(page, 'corvane:claude-vscode-progress', {});
    await c.getByText('正在处理 Claude Code VS Code 扩展…').waitFor();
    await page.evaluate(() => window.__resolve('install_claude_vscode_extension', { ok: false, message: '已安装 Claude Code 扩展' }));
    await c.getByText('已安装 Claude Code 扩展').waitFor();
    await context.close();
  });

  for (const [reason, install, remove] of [
    ['X', 'VS Code 扩展安装失败：X', 'VS Code 扩展卸载失败：X'],
    ['', 'VS Code 扩展安装失败：请先安装 VS Code', 'VS Code 扩展卸载失败：请关闭 VS Code 后重试'],
  ]) {
    test(`rejections with "${reason}" keep their reason`, async () => {
      const { page, context } = await open({
        install_claude_vscode_extension: { error: reason },
        uninstall_claude_vscode_extension: { error: reason },
      });
      page.on('dialog', (d) => void d.accept());
      await gotoInstall(page);
      const c = page.locator('.vscode-card');
      await c.getByRole('button', { name: '配置' }).click();
      await c.getByText(install, { exact: true }).waitFor();
      await c.getByRole('button', { name: '卸载' }).click();
      await c.getByText(remove, { exact: true }).waitFor();
      await context.close();
    });
  }
});

test('the Codex tab and its shop button', async () => {
  const { page, context } = await open({});
  await gotoInstall(page);
  const tab = page.getByRole('tablist', { name: '软件模块' }).getByRole('tab', { name: /Codex/ });
  assert.match(await tab.innerText(), /^Codex ¥9\.9\s+远程安装服务$/);
  await tab.click();
  await page.getByRole('heading', { name: 'Codex 远程安装' }).waitFor();
  await page.getByRole('button', { name: '打开淘宝联系安装' }).click();
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'open_external_url'));
  const [{ url }] = await callsOf(page, 'open_external_url');
  assert.match(url, /^https:\/\//);
  await context.close();
});
