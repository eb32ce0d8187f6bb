// The self-update dialog against the fake transport, opened by the footer's "更新" button.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, resultsDir, startHarness } from './harness.mjs';
import { RETURNING, callsOf, event, gotoInstall, installAnswers } from './install_support.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const NEWER = { upToDate: false, version: '1.0.19', notes: '修复了若干问题', updateMode: 'nsis-silent-installer', currentVersion: '1.0.18' };

async function openDialog(manifest, extra = {}, fake = true) {
  const answers = installAnswers({ check_update: { value: { ok: true, manifest } }, ...extra });
  const opened = await openPage(h, { fake: fake ? { answers } : undefined, storage: RETURNING });
  await opened.page.locator('.sidebar').waitFor();
  // The preview's check reads the release list: wait until it has been read.
  if (!fake) await gotoInstall(opened.page).then(() => opened.page.getByText(/^已检查 · /).waitFor());
  await opened.page.getByRole('button', { name: '更新', exact: true }).click();
  return { ...opened, dialog: opened.page.getByRole('dialog') };
}

const buttons = (dialog) => dialog.getByRole('button').allInnerTexts();

describe('self-update dialog', () => {
  test('an up-to-date manifest: the version line and 知道了 only', async () => {
    const { page, context, dialog } = await openDialog({ upToDate: true, version: '1.0.18', currentVersion: '1.0.18' });
    await dialog.getByRole('heading', { name: '已经是最新版本' }).waitFor();
    assert.equal(await dialog.locator('.update-current-version').innerText(), 'Corvane v1.0.18');
    assert.equal(await dialog.locator('.update-mode').count(), 0);
    assert.deepEqual(await buttons(dialog), ['', '知道了']);
    await dialog.getByRole('button', { name: '知道了' }).click();
    await dialog.waitFor({ state: 'detached' });
    await context.close();
  });

  const modes = [
    ['differential', '差分更新：只下载变化的部分；如果差分不可用，会自动回退完整包。'],
    ['nsis-silent-installer', '轻量更新：只下载几 MB 的安装程序，后台自动安装完成后会重新打开 Corvane。'],
    ['something-else', '开发模式预览：正式安装版会使用轻量更新。'],
  ];
  for (const [mode, sentence] of modes) {
    test(`a newer version without currentVersion, mode ${mode}`, async () => {
      const { context, dialog } = await openDialog({ upToDate: false, version: '1.0.19', updateMode: mode });
      await dialog.getByRole('heading', { name: '发现新版本' }).waitFor();
      assert.equal(await dialog.locator('.update-mode').innerText(), sentence);
      assert.match(await dialog.locator('.version-compare').innerText(), /当前版本 v未知\s*→\s*最新版本 v1\.0\.19/);
      assert.equal(await dialog.locator('.update-notes').innerText(), '包含功能改进与问题修复。');
      assert.deepEqual(await buttons(dialog), ['', '下载并后台升级', '稍后再说']);
      await context.close();
    });
  }

  test('an update that installs elsewhere says so before the download starts', async () => {
    const notice = '当前运行的 Corvane（D:\\便携\\Corvane）不是已安装的那一份。更新会安装到 C:\\Apps\\Corvane，完成后启动的是那里的 Corvane，当前这份不会被更新。';
    const { page, context, dialog } = await openDialog({ ...NEWER, otherCopyNotice: notice });
    await dialog.getByRole('heading', { name: '发现新版本' }).waitFor();
    assert.equal(await dialog.getByRole('note').innerText(), notice);
    assert.equal((await callsOf(page, 'download_update')).length, 0);
    // An up-to-date answer has nothing to warn of.
    await context.close();
    const again = await openDialog({ upToDate: true, version: '1.0.18', currentVersion: '1.0.18', otherCopyNotice: notice });
    await again.dialog.getByRole('heading', { name: '已经是最新版本' }).waitFor();
    assert.equal(await again.dialog.locator('.update-other-copy').count(), 0);
    await again.context.close();
  });

  test('downloading: progress, sizes, no closing; then the installer has taken over', async () => {
    const { page, context, dialog } = await openDialog(NEWER, { download_update: { pending: true } });
    await dialog.getByRole('button', { name: '下载并后台升级' }).click();
    await dialog.getByRole('heading', { name: '正在下载更新' }).waitFor();
    await event(page, 'corvane:update-progress', { percent: 42, downloaded: 5242880, total: 12582912 });
    const progress = dialog.locator('.download-progress');
    await progress.getByText('42%').waitFor();
    assert.equal(await progress.locator('.progress-meta span').innerText(), '已下载 5.0 MB / 12.0 MB');
    assert.equal(await dialog.getByRole('button', { name: '关闭' }).isDisabled(), true);
    assert.deepEqual(await buttons(dialog), ['']);
    await page.screenshot({ path: join(resultsDir, 'update-dialog-downloading.png') });

    await event(page, 'corvane:update-progress', { downloaded: 1048576, total: 0 });
    await progress.getByText('0%').waitFor();
    assert.equal(await progress.locator('.progress-meta span').innerText(), '已下载 1.0 MB');
    assert.equal(await progress.locator('.progress-track span').evaluate((e) => e.style.width), '0%');

    // The manifest goes to the download exactly as the check gave it.
    assert.deepEqual(await callsOf(page, 'download_update'), [{ manifest: NEWER }]);
    await page.evaluate(() => window.__resolve('download_update', { ok: true }));
    await dialog.getByRole('heading', { name: '后台安装已启动' }).waitFor();
    await dialog.getByText('更新已开始后台安装，Corvane 会自动重新打开。').waitFor();
    assert.deepEqual(await buttons(dialog), ['']);
    assert.equal(await dialog.getByRole('button', { name: '关闭' }).isDisabled(), false);
    await context.close();
  });

  test('failures offer a retry; after closing a progress event changes nothing', async () => {
    const { page, context, dialog } = await openDialog(NEWER, {
      download_update: { sequence: [{ value: { ok: false } }, { error: '当前版本无需更新' }] },
    });
    await dialog.getByRole('button', { name: '下载并后台升级' }).click();
    await dialog.locator('.update-error', { hasText: /^更新失败$/ }).waitFor();
    assert.deepEqual(await buttons(dialog), ['', '重试更新', '稍后再说']);
    await dialog.getByRole('button', { name: '重试更新' }).click();
    await dialog.locator('.update-error', { hasText: /^更新启动失败：当前版本无需更新$/ }).waitFor();
    await dialog.getByRole('button', { name: '重试更新' }).waitFor();
    await dialog.getByRole('button', { name: '稍后再说' }).click();
    await dialog.waitFor({ state: 'detached' });
    await event(page, 'corvane:update-progress', { percent: 10, downloaded: 1, total: 2 });
    await page.getByRole('button', { name: '更新', exact: true }).click();
    await dialog.getByRole('heading', { name: '发现新版本' }).waitFor();
    assert.equal(await dialog.locator('.download-progress').count(), 0);
    assert.equal(await dialog.locator('.update-error').count(), 0, 'a new dialog starts afresh');
    await context.close();
  });

  test('the keyboard: the first button has the focus, Tab stays inside, Escape closes as 稍后再说 does', async () => {
    const { page, context, dialog } = await openDialog(NEWER);
    await dialog.getByRole('heading', { name: '发现新版本' }).waitFor();
    const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.textContent);
    assert.equal(await focused(), '关闭');
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      seen.push(await focused());
    }
    assert.deepEqual(seen, ['下载并后台升级', '稍后再说', '关闭', '下载并后台升级']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), '关闭');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await context.close();
  });

  test("notes and failures keep the back end's line breaks", async () => {
    const notes = '修复：\n- 安装页的提示\n- 更新窗口';
    const failure = '安装包校验失败：\n期望 aa\n实际 bb';
    const { context, dialog } = await openDialog({ ...NEWER, notes }, { download_update: { value: { ok: false, message: failure } } });
    assert.equal(await dialog.locator('.update-notes').innerText(), notes);
    await dialog.getByRole('button', { name: '下载并后台升级' }).click();
    await dialog.locator('.update-error').waitFor();
    assert.equal(await dialog.locator('.update-error').innerText(), failure);
    await context.close();
  });

  test('without the bridge the download cannot start', async () => {
    // The browser preview builds its manifest from the release list of the service.
    await h.server.stub.answer('GET', '/software-releases', {
      json: { ok: true, releases: [{ id: 'corvane', version: '1.0.19', enabled: true }] },
    });
    try {
      const { context, dialog } = await openDialog(null, {}, false);
      await dialog.getByRole('heading', { name: '发现新版本' }).waitFor();
      const button = dialog.getByRole('button', { name: '请在桌面版中更新' });
      assert.equal(await button.isDisabled(), true);
      await context.close();
    } finally {
      h.server.stub.reset();
    }
  });
});
