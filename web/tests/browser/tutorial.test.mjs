// The tutorial view in the built page: the library from the service stub as an outline, the
// reader, local edits, the move of an older build's local text, pasted pictures, links and
// the picture lightbox.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, resultsDir, shellAnswers, startHarness } from './harness.mjs';

const RETURNING = {
  'corvane-user-id': '0b7c4a8e-3f7e-4f5e-9d7e-5b8f1f0c2a11',
  'corvane-install-guide-v1': JSON.stringify({ completed: true, pending: false, request: null }),
};
const answers = shellAnswers();
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

const INSTALL_NODE = [
  '# 安装 Node.js',
  '',
  '先确认版本：',
  '',
  '| 工具 | 版本 |',
  '| --- | --- |',
  '| Node.js | 22 |',
  '| npm | 10 | 多余 |',
  '',
  '```powershell',
  'node --version',
  '```',
  '',
  `![版本截图](${PIXEL})`,
].join('\n');

const ARTICLES = [
  { id: 'b', category: '开始使用', section: '基础入门', title: '安装 Node.js', markdown: INSTALL_NODE, order: 2, published: true },
  { id: 'a', category: '开始使用', section: '基础入门', title: '认识 Corvane', markdown: '# 认识 Corvane', order: 1 },
  { id: 'c', category: '开始使用', section: '', title: '常见问题', markdown: '问答', order: 1 },
  { id: 'r', category: '', section: '', title: '更新日志', markdown: '[说明](LINK)', order: 5 },
  { id: 'd', category: '模型配置', section: 'DeepSeek', title: '填写密钥', markdown: '密钥', },
  { id: 'e', category: '开始使用', section: '进阶', title: '同序文章', markdown: '同序', order: 2 },
];
const UPDATED_AT = '2026-11-02T08:30:00.000Z';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});
afterEach(() => h.server.stub.reset());

async function openTutorials({ storage = {}, fake = true, before } = {}) {
  const opened = await openPage(h, { fake: fake ? { answers } : undefined, storage: { ...RETURNING, ...storage }, before });
  await opened.page.getByRole('button', { name: '使用教程' }).click();
  await opened.page.getByRole('heading', { name: '使用教程', level: 1 }).first().waitFor();
  return opened;
}

const library = (articles = ARTICLES) => {
  h.server.state.api['/tutorials'] = { articles, updatedAt: UPDATED_AT };
};
const outlineTexts = (page) =>
  page.getByRole('navigation', { name: '教程目录' }).locator('button').evaluateAll((bs) => bs.map((b) => b.innerText.replace(/\s+/g, ' ').trim()));
const meta = (page) => page.locator('.tutorial-meta').innerText();
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

describe('tutorial view', () => {
  test('the library as an outline in order, the reader with table and code, the meta line', async () => {
    library();
    const { page, context, errors } = await openTutorials();
    await page.getByRole('cell', { name: 'Node.js' }).waitFor();
    assert.deepEqual(await outlineTexts(page), [
      '更新日志', '01 模型配置', 'DeepSeek', '填写密钥', '02 开始使用', '常见问题', '基础入门', '认识 Corvane', '安装 Node.js', '进阶', '同序文章',
    ]);
    const req = h.server.stub.requestsTo('GET', '/tutorials');
    assert.equal(req.length, 1);
    const paper = page.locator('.tutorial-paper');
    assert.equal(await paper.locator('.kicker').innerText(), 'ARTICLE / 基础入门');
    assert.deepEqual(await paper.locator('tbody tr').evaluateAll((rs) => rs.map((r) => r.innerText.split('\t'))), [
      ['Node.js', '22'],
      ['npm', '10'],
    ]);
    assert.equal(await paper.locator('.markdown-table-wrap table').count(), 1);
    assert.equal(await paper.locator('pre').getAttribute('data-language'), 'powershell');
    assert.equal(await paper.locator('pre code').innerText(), 'node --version');
    const [place, right] = (await meta(page)).split('\n');
    assert.equal(place, '开始使用 / 基础入门');
    const shown = await page.evaluate((at) => `更新于 ${new Date(at).toLocaleString('zh-CN')}`, UPDATED_AT);
    assert.equal(right, shown);
    await page.screenshot({ path: join(resultsDir, 'tutorial-reader.png') });

    await page.getByRole('button', { name: '更新日志' }).click();
    assert.match(await meta(page), /^独立文章/);
    assert.equal(await page.locator('.tutorial-paper .kicker').innerText(), 'ARTICLE / GUIDE');

    // Collapsing a category hides its sections and articles.
    await page.getByRole('button', { name: '01 模型配置' }).click();
    assert.equal(await page.getByRole('button', { name: '01 模型配置' }).getAttribute('aria-expanded'), 'false');
    assert.equal(await page.getByRole('button', { name: '填写密钥' }).count(), 0);
    await page.getByRole('button', { name: '01 模型配置' }).click();
    await page.getByRole('button', { name: '填写密钥' }).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a local version: saved, tagged, shown instead, restored', async () => {
    library();
    const { page, context } = await openTutorials();
    await page.getByRole('button', { name: '认识 Corvane' }).click();
    await page.getByRole('button', { name: '编辑这篇' }).click();
    const editor = page.getByRole('textbox', { name: '教程内容' });
    assert.equal(await editor.inputValue(), '# 认识 Corvane');
    assert.equal(await editor.getAttribute('spellcheck'), 'false');
    await page.getByText('只保存在当前电脑，不会改变公共教程').waitFor();
    await editor.fill('# 我的笔记\n\n**重点**');
    assert.equal(await page.locator('.tutorial-preview strong').innerText(), '重点', 'live preview');
    await page.getByRole('button', { name: '保存', exact: true }).click();
    await page.getByRole('status').getByText('已保存到这台电脑').waitFor();
    assert.equal(await page.locator('.tutorial-paper h1').innerText(), '我的笔记');
    assert.match(await meta(page), /我的本地版本$/);
    assert.equal(await page.getByRole('button', { name: '认识 Corvane' }).locator('.tutorial-mine').innerText(), '我的');
    assert.deepEqual(JSON.parse(await stored(page, 'corvane-tutorial-local-articles')), { a: '# 我的笔记\n\n**重点**' });

    // Choosing another article clears the notice.
    await page.getByRole('button', { name: '常见问题' }).click();
    assert.equal(await page.getByRole('status').count(), 0);
    await page.getByRole('button', { name: '认识 Corvane' }).click();
    await page.getByRole('button', { name: '恢复公共版本' }).click();
    await page.getByText('已恢复管理员发布的版本').waitFor();
    assert.equal(await page.locator('.tutorial-paper h1').innerText(), '认识 Corvane');
    assert.equal(await page.getByRole('button', { name: '恢复公共版本' }).count(), 0);
    assert.deepEqual(JSON.parse(await stored(page, 'corvane-tutorial-local-articles')), {});
    await context.close();
  });

  test('an empty saved version still counts as a local version', async () => {
    library();
    const { page, context } = await openTutorials({
      storage: { 'corvane-tutorial-local-articles': JSON.stringify({ c: '' }) },
    });
    await page.getByRole('button', { name: /常见问题/ }).click();
    assert.equal(await page.getByRole('button', { name: /常见问题/ }).locator('.tutorial-mine').count(), 1);
    assert.equal(await page.locator('.tutorial-paper .markdown-body').innerText(), '');
    assert.match(await meta(page), /我的本地版本$/);
    await context.close();
  });

  test('an older local text moves onto the first article once, but not while the library is empty', async () => {
    h.server.state.api['/tutorials'] = { articles: [] };
    const legacy = { 'corvane-tutorial-local-markdown': '# 旧的本地教程' };
    const empty = await openTutorials({ storage: legacy });
    await empty.page.getByText('教程暂时无法加载，请稍后重试。').waitFor();
    await empty.page.waitForFunction(() => !document.querySelector('.tutorial-paper.is-loading'));
    assert.equal(await stored(empty.page, 'corvane-tutorial-local-markdown'), '# 旧的本地教程', 'kept for a later load');
    assert.equal(await stored(empty.page, 'corvane-tutorial-local-articles'), null);
    await empty.context.close();

    library();
    const { page, context } = await openTutorials({ storage: { ...legacy, 'corvane-tutorial-local-articles': '{"x":"keep"}' } });
    await page.getByRole('heading', { name: '旧的本地教程' }).waitFor();
    assert.equal(await stored(page, 'corvane-tutorial-local-markdown'), null);
    assert.deepEqual(JSON.parse(await stored(page, 'corvane-tutorial-local-articles')), { x: 'keep', b: '# 旧的本地教程' });
    assert.equal(await page.getByRole('button', { name: /安装 Node\.js/ }).locator('.tutorial-mine').count(), 1);
    await context.close();
  });

  for (const [name, answer] of [
    ['a failing library', { status: 503, json: { articles: ARTICLES } }],
    ['an answer that is not JSON', { text: '<html>bad gateway</html>' }],
    ['an empty library', { json: { articles: [], updatedAt: UPDATED_AT } }],
  ]) {
    test(`${name} shows the fallback article`, async () => {
      h.server.stub.answer('GET', '/tutorials', answer);
      const { page, context } = await openTutorials();
      await page.waitForFunction(() => !document.querySelector('.tutorial-paper.is-loading'));
      assert.deepEqual(await outlineTexts(page), ['01 开始使用', '基础入门', '使用教程']);
      assert.equal(await page.locator('.tutorial-paper h1').innerText(), '使用教程');
      await page.locator('.tutorial-paper').getByText('教程暂时无法加载，请稍后重试。').waitFor();
      await context.close();
    });
  }

  test('a pasted 4000 × 2000 picture becomes a 1600 × 800 WebP at the cursor', async () => {
    library();
    const { page, context } = await openTutorials();
    await page.getByRole('button', { name: '认识 Corvane' }).click();
    await page.getByRole('button', { name: '编辑这篇' }).click();
    const editor = page.getByRole('textbox', { name: '教程内容' });
    await editor.fill('前文后文');
    await editor.evaluate((el) => el.setSelectionRange(2, 2));
    await editor.evaluate(async (el) => {
      const canvas = document.createElement('canvas');
      canvas.width = 4000;
      canvas.height = 2000;
      const g = canvas.getContext('2d');
      g.fillStyle = '#3a7';
      g.fillRect(0, 0, 4000, 2000);
      g.fillStyle = '#fff';
      g.fillRect(1000, 500, 2000, 1000);
      const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
      const data = new DataTransfer();
      data.items.add(new File([blob], 'shot.png', { type: 'image/png' }));
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => document.querySelector('textarea').value.includes('data:image/'));
    const result = await editor.evaluate(async (el) => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const value = el.value;
      const match = /^前文\n!\[教程截图\]\((data:image\/webp;base64,[A-Za-z0-9+/=]+)\)\n后文$/.exec(value);
      if (!match) return { value: value.slice(0, 80) };
      const img = new Image();
      img.src = match[1];
      await img.decode();
      return {
        size: [img.naturalWidth, img.naturalHeight],
        cursor: el.selectionStart === el.selectionEnd ? el.selectionStart : -1,
        expected: value.length - '后文'.length,
        focused: document.activeElement === el,
      };
    });
    assert.deepEqual(result, { size: [1600, 800], cursor: result.expected, expected: result.expected, focused: true });
    await page.locator('.tutorial-preview img[alt="教程截图"]').waitFor();
    await context.close();
  });

  test('without a WebP encoder an opaque picture is pasted as JPEG and one with transparency as PNG', async () => {
    library();
    // A canvas without a WebP encoder answers a WebP export with PNG, as the HTML rules have it.
    const withoutWebp = (page) =>
      page.addInitScript(() => {
        const encode = HTMLCanvasElement.prototype.toDataURL;
        HTMLCanvasElement.prototype.toDataURL = function (type, quality) {
          return encode.call(this, String(type).toLowerCase() === 'image/webp' ? 'image/png' : type, quality);
        };
      });
    const { page, context } = await openTutorials({ before: withoutWebp });
    await page.getByRole('button', { name: '认识 Corvane' }).click();
    await page.getByRole('button', { name: '编辑这篇' }).click();
    const editor = page.getByRole('textbox', { name: '教程内容' });
    const paste = async (transparent) => {
      await editor.fill('');
      await editor.evaluate(async (el, clear) => {
        const canvas = document.createElement('canvas');
        canvas.width = 3200;
        canvas.height = 2000;
        const g = canvas.getContext('2d');
        const gradient = g.createLinearGradient(0, 0, 3200, 2000);
        gradient.addColorStop(0, '#2a5d8f');
        gradient.addColorStop(1, '#e0b070');
        g.fillStyle = gradient;
        g.fillRect(0, 0, 3200, 2000);
        if (clear) g.clearRect(0, 0, 400, 400);
        const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
        const data = new DataTransfer();
        data.items.add(new File([blob], 'shot.png', { type: 'image/png' }));
        el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      }, transparent);
    };
    const pasted = async () => {
      await page.waitForFunction(() => document.querySelector('textarea').value.includes('data:image/'));
      return editor.evaluate(async (el) => {
        const match = /^\n!\[教程截图\]\((data:image\/([a-z]+);base64,[A-Za-z0-9+/=]+)\)\n$/.exec(el.value);
        if (!match) return { value: el.value.slice(0, 80) };
        const img = new Image();
        img.src = match[1];
        await img.decode();
        return { type: match[2], size: [img.naturalWidth, img.naturalHeight] };
      });
    };
    await paste(false);
    assert.deepEqual(await pasted(), { type: 'jpeg', size: [1600, 1000] });
    await paste(true);
    assert.deepEqual(await pasted(), { type: 'png', size: [1600, 1000] });
    await context.close();
  });

  test('links open a new window without referrer or opener; inside the program they go to the browser', async () => {
    const target = `${h.server.origin}/corvane-api/linked-page`;
    library(ARTICLES.map((a) => (a.id === 'r' ? { ...a, markdown: `[说明](${target})` } : a)));
    h.server.stub.answer('GET', '/linked-page', { text: 'linked' });

    const plain = await openTutorials({ fake: false });
    await plain.page.getByRole('button', { name: '更新日志' }).click();
    const link = plain.page.locator('.tutorial-paper a', { hasText: '说明' });
    assert.equal(await link.getAttribute('target'), '_blank');
    assert.match(await link.getAttribute('rel'), /\bnoreferrer\b/);
    const [popup] = await Promise.all([plain.page.waitForEvent('popup'), link.click()]);
    await popup.waitForLoadState();
    assert.equal(await popup.evaluate(() => window.opener), null);
    const seen = h.server.stub.requestsTo('GET', '/linked-page');
    assert.equal(seen.length, 1);
    assert.equal(seen[0].headers.referer, undefined, 'no referrer sent');
    await popup.close();
    await plain.context.close();

    const inside = await openTutorials();
    await inside.page.getByRole('button', { name: '更新日志' }).click();
    const pages = inside.page.context().pages().length;
    await inside.page.locator('.tutorial-paper a', { hasText: '说明' }).click();
    await inside.page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'open_external_url'));
    assert.deepEqual(await inside.page.evaluate(() => window.__calls.filter((c) => c.cmd === 'open_external_url')), [
      { cmd: 'open_external_url', args: { url: target } },
    ]);
    assert.equal(inside.page.context().pages().length, pages, 'no window of its own');
    await inside.context.close();
  });

  test('the lightbox closes on the overlay and on 关闭图片, not on the picture', async () => {
    library();
    const { page, context } = await openTutorials();
    const picture = page.locator('.tutorial-paper img[alt="版本截图"]');
    await picture.click();
    const box = page.getByRole('dialog', { name: '版本截图' });
    await box.waitFor();
    await box.locator('img').click();
    assert.equal(await box.count(), 1, 'a click on the picture keeps it');
    await page.mouse.click(10, 10);
    await box.waitFor({ state: 'detached' });
    await picture.click();
    await box.getByRole('button', { name: '关闭图片' }).click();
    await box.waitFor({ state: 'detached' });
    await context.close();
  });
});
