// The support chat (the real view and store on a test page of its own, since the program has
// no navigation entry for it) against the service stub.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage, resultsDir, startHarness } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const USER_ID = 'user/1 ä';

let h;
before(async () => {
  execFileSync('npx', ['vite', 'build', '--config', join(here, 'chat_page/vite.config.ts')], {
    cwd: resolve(here, '../..'),
    stdio: 'inherit',
  });
  h = await startHarness({ dir: join(resultsDir, 'chat-page') });
});
after(async () => {
  await h?.close();
});
afterEach(() => h.server.stub.reset());

const stub = () => h.server.stub;
const serviceSays = (messages) => stub().answer('GET', '/messages', { json: messages === undefined ? { ok: true } : { messages } });

async function openChat({ storage = {}, clock = true } = {}) {
  const opened = await openPage(h, { storage: { 'corvane-user-id': USER_ID, ...storage }, clock });
  await opened.page.getByRole('heading', { name: '联系我' }).waitFor();
  return opened;
}

const rows = (page) =>
  page.locator('.chat-row').evaluateAll((rs) =>
    rs.map((r) => [r.dataset.from, r.querySelector('.chat-avatar').textContent, r.querySelector('.chat-bubble').innerText, r.querySelector('.chat-time').textContent]),
  );
const bubbles = async (page) => (await rows(page)).map((r) => r[2]);

async function until(fn, what) {
  for (let i = 0; i < 200; i++) {
    if (await fn()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe('support chat', () => {
  test('the greeting, then what the service holds', async () => {
    serviceSays(undefined);
    const { page, context, errors } = await openChat();
    await until(() => stub().requestsTo('GET', '/messages').length >= 1, 'the first poll');
    assert.equal(stub().requestsTo('GET', '/messages')[0].query, `?userId=${encodeURIComponent(USER_ID)}`);
    assert.deepEqual(await rows(page), [['me', 'AI', '你好！欢迎使用 Corvane。有什么可以帮你？', '刚刚']]);

    serviceSays([
      { id: 1, from: 'owner', text: '您好，请问遇到什么问题？', time: '2026-11-02 10:00' },
      { id: 2, from: 'user', text: '<b>安装失败</b>' },
    ]);
    await page.clock.runFor(3000);
    await until(async () => (await rows(page)).length === 3, 'the service messages');
    assert.deepEqual(await rows(page), [
      ['me', 'AI', '你好！欢迎使用 Corvane。有什么可以帮你？', '刚刚'],
      ['me', 'AI', '您好，请问遇到什么问题？', '刚刚'],
      ['user', '你', '<b>安装失败</b>', '刚刚'],
    ]);
    assert.equal(await page.locator('.chat-bubble b').count(), 0, 'text is never markup');
    await page.screenshot({ path: join(resultsDir, 'support-chat.png') });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('sending texts: blanks, answers, failures; the next poll replaces local bubbles', async () => {
    const { page, context, errors } = await openChat();
    const box = page.getByRole('textbox', { name: '消息' });
    assert.equal(await box.getAttribute('placeholder'), '输入消息…');
    await box.fill('   \n ');
    await box.press('Enter');
    await page.getByRole('button', { name: '发送', exact: true }).click();
    assert.equal(stub().requestsTo('POST', '/messages').length, 0, 'blanks send nothing');
    assert.equal(await box.inputValue(), '   \n ', 'and keep the text');

    await box.fill('你好');
    await box.press('Shift+Enter');
    assert.equal(await box.inputValue(), '你好\n', 'Shift+Enter breaks the line');
    await box.fill('你好');
    stub().answer('POST', '/messages', { json: {} });
    await box.press('Enter');
    await page.getByText('已收到。').waitFor();
    assert.equal(await box.inputValue(), '');
    const [sent] = stub().requestsTo('POST', '/messages');
    assert.deepEqual(JSON.parse(sent.body), { message: '你好', userId: USER_ID, userName: 'Corvane 用户' });
    assert.match(sent.headers['content-type'], /^application\/json/);

    for (const [answer, want] of [
      [{ json: { reply: '稍等，马上处理', message: 'x' } }, '稍等，马上处理'],
      [{ json: { message: '已转人工' } }, '已转人工'],
      [{ text: 'not json' }, '消息发送失败，请稍后重试。'],
      [{ destroy: true }, '消息发送失败，请稍后重试。'],
    ]) {
      stub().answer('POST', '/messages', answer);
      const before = (await rows(page)).length;
      await box.fill('再问一次');
      await page.getByRole('button', { name: '发送', exact: true }).click();
      await until(async () => (await rows(page)).length === before + 2, `the answer ${want}`).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await bubbles(page))} ${JSON.stringify(answer)}`);
      });
      assert.deepEqual((await bubbles(page)).slice(-2), ['再问一次', want]);
    }

    serviceSays([{ from: 'owner', text: '只有这条' }]);
    await page.clock.runFor(3000);
    await until(async () => (await rows(page)).length === 2, 'the poll to replace the list');
    assert.deepEqual(await bubbles(page), ['你好！欢迎使用 Corvane。有什么可以帮你？', '只有这条']);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a 100 000-byte file goes out whole and downloads as it went', async () => {
    const { page, context } = await openChat();
    const bytes = Buffer.alloc(100000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + (i >> 9)) & 0xff;
    await page.locator('input[type=file]').setInputFiles({ name: '日志 1.bin', mimeType: 'application/x-corvane-log', buffer: bytes });
    const link = page.locator('a.chat-file');
    await link.waitFor();
    const posts = stub().requestsTo('POST', '/files');
    assert.equal(posts.length, 1);
    const body = JSON.parse(posts[0].body);
    assert.deepEqual(Object.keys(body).sort(), ['data', 'fileName', 'mime', 'userId', 'userName']);
    assert.equal(body.fileName, '日志 1.bin');
    assert.equal(body.mime, 'application/x-corvane-log');
    assert.equal(body.userId, USER_ID);
    assert.ok(Buffer.from(body.data, 'base64').equals(bytes), 'the data decodes to the file');
    assert.equal(await link.innerText(), '📎 日志 1.bin\n点击下载');
    assert.equal(await page.getByRole('button', { name: '发送文件' }).getAttribute('title'), '发送文件');

    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    assert.equal(download.suggestedFilename(), '日志 1.bin');
    assert.ok(readFileSync(await download.path()).equals(bytes), 'the download has the same bytes');
    await context.close();
  });

  test('a refused file request still shows the file; a file that cannot be read is a send failure', async () => {
    const { page, context, errors } = await openChat();
    stub().answer('POST', '/files', { status: 500, json: { ok: false } });
    // The first poll's answer replaces local bubbles: on a slow machine it could land after the
    // file's bubble and take it away, so the file goes once that answer is in.
    await until(() => stub().requestsTo('GET', '/messages').length >= 1, 'the first poll');
    await page.waitForLoadState('networkidle');
    await page.locator('input[type=file]').setInputFiles({ name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('abc') });
    await page.locator('a.chat-file').waitFor();

    await page.evaluate(() => {
      File.prototype.arrayBuffer = () => Promise.reject(new DOMException('gone', 'NotReadableError'));
    });
    const before = stub().requestsTo('POST', '/files').length;
    await page.locator('input[type=file]').setInputFiles({ name: 'b.txt', mimeType: 'text/plain', buffer: Buffer.from('def') });
    await page.getByText('文件发送失败，请稍后重试。').waitFor();
    assert.equal(await page.locator('a.chat-file').count(), 1, 'no bubble for the unread file');
    assert.equal(stub().requestsTo('POST', '/files').length, before, 'nothing sent');
    assert.deepEqual(errors, [], 'no unhandled rejection');
    await context.close();
  });

  test('file links from the service keep their data behind a safe media type', async () => {
    serviceSays([
      { from: 'owner', kind: 'file', fileName: 'x.html', mime: 'text/html,<b>x</b>', data: 'QUJD' },
      { from: 'owner', kind: 'file', fileName: 'y.png', mime: 'image/png', data: 'QUJD' },
      { from: 'owner', kind: 'file', fileName: 'z', mime: '', data: 'QUJD' },
    ]);
    const { page, context } = await openChat();
    await until(async () => (await page.locator('a.chat-file').count()) === 3, 'the file messages');
    assert.deepEqual(await page.locator('a.chat-file').evaluateAll((as) => as.map((a) => [a.getAttribute('href'), a.getAttribute('download')])), [
      ['data:application/octet-stream;base64,QUJD', 'x.html'],
      ['data:image/png;base64,QUJD', 'y.png'],
      ['data:application/octet-stream;base64,QUJD', 'z'],
    ]);
    await context.close();
  });

  test('dragging files marks the conversation until the pointer leaves it or drops', async () => {
    serviceSays([{ from: 'owner', text: '子元素' }]);
    const { page, context } = await openChat();
    await until(async () => (await rows(page)).length === 2, 'a child bubble');
    const files = await page.evaluateHandle(() => {
      const d = new DataTransfer();
      d.items.add(new File(['first file'], 'first.txt', { type: 'text/plain' }));
      d.items.add(new File(['second'], 'second.txt', { type: 'text/plain' }));
      return d;
    });
    const overlay = page.getByText('松开发送');
    const conversation = '.chat-conversation';
    const child = '.chat-row:last-child .chat-bubble';
    await page.dispatchEvent(conversation, 'dragenter', { dataTransfer: files });
    await overlay.waitFor();
    // Into a child: enter on the child, then leave on the conversation.
    await page.dispatchEvent(child, 'dragenter', { dataTransfer: files });
    await page.dispatchEvent(conversation, 'dragleave', { dataTransfer: files });
    assert.equal(await overlay.count(), 1, 'moving between children keeps the mark');
    assert.match(await page.locator(conversation).getAttribute('class'), /is-dragging/);
    await page.dispatchEvent(child, 'dragleave', { dataTransfer: files });
    await overlay.waitFor({ state: 'detached' });

    await page.dispatchEvent(conversation, 'dragenter', { dataTransfer: files });
    await page.dispatchEvent(child, 'dragenter', { dataTransfer: files });
    await overlay.waitFor();
    await page.dispatchEvent(child, 'drop', { dataTransfer: files });
    await overlay.waitFor({ state: 'detached' });
    await page.locator('a.chat-file').waitFor();
    const posts = stub().requestsTo('POST', '/files');
    assert.equal(posts.length, 1, 'only the first file');
    assert.equal(JSON.parse(posts[0].body).fileName, 'first.txt');
    // A later drag starts from a clean count.
    await page.dispatchEvent(conversation, 'dragenter', { dataTransfer: files });
    await overlay.waitFor();
    await page.dispatchEvent(conversation, 'dragleave', { dataTransfer: files });
    await overlay.waitFor({ state: 'detached' });
    await context.close();
  });

  test('the name editor: at most 24 characters, empty means the default', async () => {
    const { page, context } = await openChat({ storage: { 'corvane-user-name': '老王' } });
    await page.getByText('老王').waitFor();
    await page.getByRole('button', { name: '修改名称' }).click();
    const field = page.getByRole('textbox', { name: '名称' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '名称', 'focused at once');
    await field.fill('');
    await field.pressSequentially('一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十');
    assert.equal((await field.inputValue()).length, 24);
    await field.press('Enter');
    assert.equal(await page.evaluate(() => localStorage.getItem('corvane-user-name')), '一二三四五六七八九十一二三四五六七八九十一二三四');

    await page.getByRole('button', { name: '修改名称' }).click();
    await field.fill('   ');
    await page.getByRole('button', { name: '保存名称' }).click();
    await page.locator('.chat-user-name', { hasText: 'Corvane 用户' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('corvane-user-name')), 'Corvane 用户');

    stub().answer('POST', '/messages', { json: {} });
    await page.getByRole('textbox', { name: '消息' }).fill('名字');
    await page.getByRole('textbox', { name: '消息' }).press('Enter');
    await page.getByText('已收到。').waitFor();
    assert.equal(JSON.parse(stub().requestsTo('POST', '/messages')[0].body).userName, 'Corvane 用户');
    await context.close();
  });
});
