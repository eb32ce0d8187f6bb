// The operator console's frame and message inbox in Chromium, against the admin service in memory.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { resultsDir, startHarness, ticksUntil } from './harness.mjs';
import { consoleHarness, openConsole, storageOf, until } from './admin_support.mjs';

let h;
let ch;
before(async () => {
  h = await startHarness();
  ch = await consoleHarness(h);
});
after(async () => {
  await h?.close();
});

const polls = (stub) => stub.requestsTo('GET', '/admin/messages').length;
const cards = (page) => page.locator('.thread-card');
const title = (page) => page.locator('.admin-header h1').textContent();

describe('frame', () => {
  test('the hash opens its section; the tutorials replace it without a new history entry', async () => {
    const { page, context } = await openConsole(ch, { hash: '#upstream-balances' });
    assert.equal(await title(page), '上游余额');
    const length = await page.evaluate(() => history.length);
    await page.getByRole('button', { name: '使用教程' }).click();
    assert.equal(await title(page), '教程管理');
    assert.equal(await page.evaluate(() => location.hash), '');
    assert.equal(await page.evaluate(() => history.length), length);
    await page.getByRole('button', { name: '请求拦截' }).click();
    assert.equal(await page.evaluate(() => location.hash), '#request-guard');
    await context.close();
  });

  test('"保存并连接" keeps the other settings and moves polling to the new base', async () => {
    const down = `${h.server.origin}/corvane-api/down`;
    const { page, context, stub } = await openConsole(ch, {
      storage: { 'corvane-admin': JSON.stringify({ apiBase: down, theme: 'dark' }) },
    });
    await until(() => stub.requestsTo('GET', '/down/messages').length > 0, 'a poll of the old base');
    await page.locator('.connection').getByText('连接失败').waitFor();
    await page.getByRole('button', { name: '接口设置' }).click();
    const field = page.getByLabel('API 根地址');
    assert.equal(await field.inputValue(), down);
    await field.fill(`${h.server.origin}/corvane-api/admin/`);
    await page.getByRole('button', { name: '保存并连接' }).click();
    await page.locator('.connection').getByText('服务端已连接').waitFor();
    assert.deepEqual(JSON.parse((await storageOf(page))['corvane-admin']), { apiBase: `${h.server.origin}/corvane-api/admin/`, theme: 'dark' });
    // One trailing slash is dropped; the old base is polled no more.
    const oldPolls = stub.requestsTo('GET', '/down/messages').length;
    await ticksUntil(page, () => polls(stub), polls(stub) + 2, { stepMs: 2000 });
    assert.equal(stub.requestsTo('GET', '/down/messages').length, oldPolls);
    await context.close();
  });

  test('leaving unsaved release edits asks; a refusal keeps the section and the edits', async () => {
    const { page, context } = await openConsole(ch, { hash: '#software' });
    await page.getByLabel('版本号').fill('1.0.19');
    const asked = [];
    page.once('dialog', (d) => {
      asked.push(d.message());
      void d.dismiss();
    });
    await page.getByRole('button', { name: '用户统计' }).click();
    assert.deepEqual(asked, ['软件更新配置尚未保存，确定离开吗？']);
    assert.equal(await title(page), '软件更新');
    assert.equal(await page.getByLabel('版本号').inputValue(), '1.0.19');
    page.once('dialog', (d) => void d.accept());
    await page.getByRole('button', { name: '用户统计' }).click();
    assert.equal(await title(page), '用户统计');
    await context.close();
  });

  test('narrow screens: the menu holds the navigation and closes when the window grows to 901', async () => {
    const { page, context } = await openConsole(ch);
    await page.setViewportSize({ width: 900, height: 900 });
    await cards(page).first().waitFor();
    assert.equal(await page.locator('.admin-sidebar').count(), 0);
    await page.getByRole('button', { name: '打开后台菜单' }).click();
    const menu = page.getByRole('dialog', { name: '后台菜单' });
    await menu.waitFor();
    const box = await menu.boundingBox();
    assert.equal(box.x, 0);
    assert.equal(box.width, 340);
    await page.screenshot({ path: join(resultsDir, 'admin-inbox-900-menu.png') });
    await page.setViewportSize({ width: 901, height: 900 });
    await page.locator('.admin-sidebar').waitFor();
    assert.equal(await menu.count(), 0);

    // Narrow again: the list or the open thread, never both; Enter breaks the line there.
    await page.setViewportSize({ width: 900, height: 900 });
    await cards(page).nth(1).click();
    await page.locator('.conversation').waitFor();
    assert.equal(await page.locator('.inbox-list').isVisible(), false);
    const reply = page.getByLabel('回复消息');
    await reply.fill('第一行');
    await reply.press('Enter');
    assert.equal(await reply.inputValue(), '第一行\n');
    await page.getByRole('button', { name: '会话列表' }).click();
    assert.equal(await page.locator('.inbox-list').isVisible(), true);
    await context.close();
  });
});

describe('polling and notifications', () => {
  test('the first poll announces nothing; a new user message gives one toast and one notification', async () => {
    const { page, context, admin, stub } = await openConsole(ch, { permission: 'granted' });
    await cards(page).first().waitFor();
    assert.equal(await page.locator('.toast').count(), 0, 'unread threads at start are not announced');
    await page.getByRole('button', { name: '用户统计' }).click();

    admin.threads[1].messages.push({ id: 'm-new', from: 'user', text: '能帮我看看吗', time: new Date().toISOString() });
    await page.clock.runFor(2000);
    await page.locator('.toast').waitFor();
    assert.match(await page.locator('.toast').textContent(), /收到新消息阿青能帮我看看吗/);
    const notes = await page.evaluate(() => window.__notes);
    assert.deepEqual(notes, [{ title: 'Corvane · 阿青', body: '能帮我看看吗', tag: 'corvane-message-m-new', renotify: true, closed: false }]);

    await page.clock.runFor(5000);
    await until(async () => (await page.locator('.toast').count()) === 0, 'the toast to go');
    await ticksUntil(page, () => polls(stub), polls(stub) + 2, { stepMs: 2000 });
    assert.equal((await page.evaluate(() => window.__notes)).length, 1, 'never announced again');

    // A click on the notification opens that thread in the inbox.
    await page.evaluate(() => window.__noteObjects[0].onclick());
    assert.equal(await title(page), '消息中枢');
    assert.match(await page.locator('.conversation-title').textContent(), /阿青/);
    assert.equal((await page.evaluate(() => window.__notes))[0].closed, true);
    await context.close();
  });

  test('"开启通知" asks the browser and greets when granted; without the interface nothing changes', async () => {
    const granted = await openConsole(ch, { permission: 'granted' });
    await granted.page.getByRole('button', { name: '通知已开启' }).click();
    await until(() => granted.page.evaluate(() => window.__notes.length === 1), 'the greeting');
    const [note] = await granted.page.evaluate(() => window.__notes);
    assert.equal(note.title, 'Corvane 消息通知已开启');
    assert.equal(note.tag, 'corvane-notifications-ready');
    await granted.page.clock.runFor(3500);
    assert.equal((await granted.page.evaluate(() => window.__notes))[0].closed, true);
    await granted.context.close();

    const none = await openConsole(ch, { permission: 'unsupported' });
    await none.page.getByRole('button', { name: '开启通知' }).click();
    assert.equal(await none.page.getByRole('button', { name: '开启通知' }).count(), 1);
    assert.deepEqual(none.errors, []);
    await none.context.close();
  });

  test('a poll answering 500 or text that is not JSON shows "连接失败" and keeps the list', async () => {
    const { page, context, stub } = await openConsole(ch);
    await cards(page).nth(1).waitFor();
    for (const answer of [{ status: 500, json: { ok: false } }, { text: '<html>bad gateway</html>' }]) {
      stub.answer('GET', '/admin/messages', answer);
      await page.clock.runFor(2000);
      await page.locator('.connection').getByText('连接失败').waitFor();
      assert.equal(await cards(page).count(), 2);
      stub.answer('GET', '/admin/messages', undefined);
      await page.getByRole('button', { name: '刷新连接' }).click();
      await page.locator('.connection').getByText('服务端已连接').waitFor();
    }
    await context.close();
  });

  test('while a timer poll waits, ticks start none; the refresh button still polls', async () => {
    const { page, context, stub } = await openConsole(ch, {
      prepare: (_admin, s) => s.answer('GET', '/admin/messages', { hold: true, json: [] }),
    });
    await until(() => polls(stub) === 1, 'the first poll');
    await page.clock.runFor(10000);
    assert.equal(polls(stub), 1);
    await page.getByRole('button', { name: '刷新连接' }).click();
    await until(() => polls(stub) === 2, 'the refresh poll');
    stub.release();
    await context.close();
  });
});

describe('thread list', () => {
  test('owner-only threads are never listed; the unread pinned thread leads "重要 · 2"', async () => {
    const now = Date.now();
    const { page, context } = await openConsole(ch, {
      storage: { 'corvane-admin-pinned': JSON.stringify(['u-1002', 'u-1001']) },
      prepare: (admin) => {
        admin.threads[0].time = new Date(now - 3 * 86400_000).toISOString();
        admin.threads.push({ id: 'u-owner', name: '只有我', unread: true, time: new Date(now).toISOString(), messages: [{ id: 'x', from: 'owner', text: '在吗' }] });
        admin.threads.push({ id: 'u-3', name: '', preview: '', time: '某天', messages: [{ id: 'y', from: 'user', text: '?' }] });
      },
    });
    await cards(page).nth(2).waitFor();
    assert.equal(await page.getByText('只有我').count(), 0);
    const groups = await page.locator('.thread-group').evaluateAll((els) =>
      els.map((g) => [g.querySelector('h3').textContent, [...g.querySelectorAll('.thread-card strong')].map((s) => s.textContent)]),
    );
    assert.deepEqual(groups, [
      ['重要 · 2', ['小林', '阿青']],
      ['最新消息', ['匿名用户']],
    ]);
    // A time more than a day old shows month and day; text that is no time shows as it is.
    assert.match(await cards(page).first().locator('time').textContent(), /^\d{2}\/\d{2}$/);
    assert.equal(await cards(page).nth(2).locator('time').textContent(), '某天');
    assert.equal(await cards(page).nth(2).locator('.avatar').textContent(), '用');
    await context.close();
  });

  test('pins are stored at once, newest first, and a card dragged onto "重要对话" is pinned', async () => {
    const { page, context } = await openConsole(ch);
    await cards(page).nth(1).waitFor();
    await cards(page).nth(1).getByRole('button', { name: '设为重要' }).click();
    assert.deepEqual(JSON.parse((await storageOf(page))['corvane-admin-pinned']), ['u-1002']);
    await cards(page).filter({ hasText: '小林' }).dragTo(page.locator('.pin-drop'));
    assert.deepEqual(JSON.parse((await storageOf(page))['corvane-admin-pinned']), ['u-1001', 'u-1002']);
    await page.locator('.conversation-actions').getByRole('button', { name: '取消重要' }).click();
    assert.deepEqual(JSON.parse((await storageOf(page))['corvane-admin-pinned']), ['u-1002']);
    await context.close();
  });

  test('deleting the selected thread asks, unpins it and leaves none selected until the next poll', async () => {
    const { page, context, stub } = await openConsole(ch, { storage: { 'corvane-admin-pinned': JSON.stringify(['u-1001']) } });
    await page.locator('.conversation-title').getByText('小林').waitFor();
    const asked = [];
    page.once('dialog', (d) => {
      asked.push(d.message());
      void d.accept();
    });
    stub.answer('GET', '/admin/messages', { hold: true, json: [] });
    await page.locator('.conversation-actions').getByRole('button', { name: '删除' }).click();
    assert.deepEqual(asked, ['确定删除「小林」这个会话吗？删除后消息记录会从接收端移除。']);
    await until(() => stub.requestsTo('DELETE', '/admin/messages/u-1001').length === 1, 'the DELETE');
    assert.match(await page.locator('.conversation-title').textContent(), /暂无会话 ID：-/);
    assert.deepEqual(JSON.parse((await storageOf(page))['corvane-admin-pinned']), []);
    stub.answer('GET', '/admin/messages', undefined);
    stub.release();
    await page.getByRole('button', { name: '刷新连接' }).click();
    await page.locator('.conversation-title').getByText('阿青').waitFor();
    await context.close();
  });

  test('thread ids stay one path segment; an id of ".." sends nothing', async () => {
    const { page, context, stub } = await openConsole(ch, {
      prepare: (admin) => {
        admin.threads = ['../x', 'a/b', '..'].map((id, i) => ({
          id,
          name: `t${i}`,
          unread: true,
          time: new Date(Date.now() - i * 1000).toISOString(),
          messages: [{ id: `q${i}`, from: 'user', text: 'x' }],
        }));
      },
    });
    await cards(page).nth(2).waitFor();
    for (const name of ['t0', 't1', 't2']) await cards(page).filter({ hasText: name }).click();
    await until(() => stub.state.requests.filter((r) => r.path.endsWith('/read')).length === 2, 'two read marks');
    page.on('dialog', (d) => void d.accept());
    await page.locator('.conversation-actions').getByRole('button', { name: '删除' }).click();
    await page.getByRole('button', { name: '刷新连接' }).click();
    await until(() => polls(stub) >= 4, 'later polls');
    const sent = stub.state.requests.filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(sent, ['POST /admin/messages/..%2Fx/read', 'POST /admin/messages/a%2Fb/read']);
    await context.close();
  });
});

describe('conversation', () => {
  test('Enter sends the reply; a failed reply comes back into the empty field with a notice', async () => {
    const { page, context, stub, admin } = await openConsole(ch);
    await page.locator('.conversation-title').getByText('小林').waitFor();
    const reply = page.getByLabel('回复消息');
    stub.answer('POST', '/admin/messages/u-1001/reply', { status: 502, json: { ok: false } });
    await reply.fill('稍等，我看一下');
    await reply.press('Enter');
    await page.getByText('回复发送失败，请稍后重试。').waitFor();
    assert.equal(await reply.inputValue(), '稍等，我看一下');

    stub.answer('POST', '/admin/messages/u-1001/reply', undefined);
    await reply.press('Enter');
    await until(() => admin.threads[0].messages.some((m) => m.text === '稍等，我看一下'), 'the reply at the service');
    assert.equal(await reply.inputValue(), '');
    assert.equal(await page.getByText('回复发送失败，请稍后重试。').count(), 0);
    const sent = stub.requestsTo('POST', '/admin/messages/u-1001/reply').at(-1);
    assert.deepEqual(JSON.parse(sent.body), { message: '稍等，我看一下' });
    assert.match(sent.headers['content-type'], /^application\/json/);
    assert.equal(sent.headers['x-corvane-admin'], undefined, 'the inbox sends no admin header');
    await page.locator('.message.from-owner').getByText('稍等，我看一下').waitFor();
    await context.close();
  });

  test('a binary file reaches the service byte for byte', async () => {
    const { page, context, admin } = await openConsole(ch);
    await page.locator('.conversation-title').getByText('小林').waitFor();
    const bytes = randomBytes(100_000);
    await page.locator('.composer input[type=file]').setInputFiles({ name: 'dump.bin', mimeType: 'application/octet-stream', buffer: bytes });
    const sent = await until(() => admin.threads[0].messages.find((m) => m.kind === 'file'), 'the file at the service');
    assert.equal(sent.fileName, 'dump.bin');
    assert.equal(sent.mime, 'application/octet-stream');
    assert.ok(Buffer.from(sent.data, 'base64').equals(bytes));
    await context.close();
  });

  test('a file link carries the sender\'s type only when it is a plain media type', async () => {
    const { page, context } = await openConsole(ch, {
      prepare: (admin) => {
        admin.threads[0].messages.push(
          { id: 'f1', from: 'user', kind: 'file', fileName: 'a.txt', mime: 'text/html,<b>x</b>', data: 'aGk=' },
          { id: 'f2', from: 'user', kind: 'file', fileName: 'b.txt', mime: 'text/plain;charset=utf-8', data: 'aGk=' },
        );
      },
    });
    const links = page.locator('.file-link');
    await links.nth(1).waitFor();
    assert.equal(await links.nth(0).getAttribute('href'), 'data:application/octet-stream;base64,aGk=');
    assert.equal(await links.nth(1).getAttribute('href'), 'data:text/plain;charset=utf-8;base64,aGk=');
    assert.equal(await links.nth(0).getAttribute('download'), 'a.txt');
    await context.close();
  });
});
