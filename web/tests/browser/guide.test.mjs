// The first-run guide, its two dialogs and the installation-request card on the home screen,
// and the support messages polled from page load on, in the built page.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, resultsDir, shellAnswers, startHarness, ticksUntil } from './harness.mjs';

const LEADERBOARD = 'https://artificialanalysis.ai/leaderboards/models';
const DELETE_QUESTION = '删除首页的安装需求记录？不会卸载软件或删除模型配置。';

const answers = shellAnswers;

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});
afterEach(() => h.server.stub.reset());

const guideRecord = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem('corvane-install-guide-v1')));
const shot = (page, name) => page.screenshot({ path: join(resultsDir, name) });

async function toStep2(page) {
  await page.getByRole('button', { name: /Claude Desktop/ }).click();
  await page.getByRole('button', { name: '下一步' }).click();
}

describe('first-run guide', () => {
  test('two steps record the request; the card shows it until it is deleted', async () => {
    const { page, context, errors } = await openPage(h, {
      fake: { answers: answers({ read_model_config: { pending: true } }) },
    });
    await page.getByText('正在恢复模型配置…').waitFor();
    assert.equal(await page.getByRole('main', { name: '首次安装引导' }).count(), 0, 'no guide before the sync is done');
    await page.evaluate(() => window.__resolve('read_model_config', {}));
    const guide = page.getByRole('main', { name: '首次安装引导' });
    await guide.waitFor();
    await page.getByText('第 1 步，共 2 步').waitFor();
    await page.getByRole('heading', { name: '你想在哪个界面使用 AI？' }).waitFor();
    for (const alt of ['VS Code + Claude Code 界面预览', 'Claude Desktop 界面预览']) {
      const size = await page.getByAltText(alt).evaluate(async (img) => {
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      });
      assert.ok(size[0] > 1000, `${alt} is drawn (${size})`);
    }
    await shot(page, 'guide-step1.png');

    const next = page.getByRole('button', { name: '下一步' });
    assert.equal(await next.isDisabled(), true, '下一步 waits for a choice');
    const desktop = page.getByRole('button', { name: /Claude Desktop/ });
    await desktop.click();
    assert.equal(await desktop.getAttribute('aria-pressed'), 'true');
    await next.click();

    await page.getByRole('heading', { name: '你希望使用哪个模型？' }).waitFor();
    const save = page.getByRole('button', { name: '保存并进入首页' });
    assert.equal(await save.isDisabled(), true);
    await page.getByRole('button', { name: /DeepSeek/ }).click();
    await page.getByRole('button', { name: '上一步' }).click();
    assert.equal(await page.getByRole('button', { name: /Claude Desktop/ }).getAttribute('aria-pressed'), 'true', '上一步 keeps the interface');
    await page.getByRole('button', { name: '下一步' }).click();
    assert.equal(await page.getByRole('button', { name: /DeepSeek/ }).getAttribute('aria-pressed'), 'true', 'and the family');

    const before = Date.now();
    await save.click();
    const card = page.getByRole('region', { name: '安装需求' });
    await card.waitFor();
    const record = await guideRecord(page);
    const { createdAt, ...request } = record.request;
    assert.deepEqual({ ...record, request }, {
      completed: true,
      pending: false,
      request: { interfaceId: 'desktop', interfaceName: 'Claude Desktop', modelId: 'deepseek', modelName: 'DeepSeek' },
    });
    assert.match(createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.ok(Math.abs(Date.parse(createdAt) - before) < 60000, `createdAt ${createdAt} is now`);
    assert.equal(await page.locator('.sidebar').count(), 1, 'the shell shows the dashboard');
    assert.equal(await page.locator('main[data-page]').getAttribute('data-page'), 'dashboard');
    await card.getByRole('heading', { name: 'Claude Desktop' }).waitFor();
    assert.match(await card.innerText(), /模型选择：DeepSeek/);
    await card.getByText('此处仅记录需求，不代表已经安装或配置完成。').waitFor();
    await shot(page, 'guide-request-card.png');

    const questions = [];
    let accept = false;
    page.on('dialog', (d) => {
      questions.push([d.type(), d.message()]);
      return accept ? d.accept() : d.dismiss();
    });
    await card.getByRole('button', { name: '删除需求' }).click();
    assert.deepEqual(questions, [['confirm', DELETE_QUESTION]]);
    assert.equal(await card.count(), 1, 'declined: the card stays');
    assert.equal((await guideRecord(page)).request.modelId, 'deepseek');
    accept = true;
    await card.getByRole('button', { name: '删除需求' }).click();
    await card.waitFor({ state: 'detached' });
    assert.deepEqual(await guideRecord(page), { completed: true, pending: false, request: null });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the price guide lists both groups and its notes', async () => {
    const { page, context } = await openPage(h, { fake: { answers: answers() } });
    await toStep2(page);
    await page.getByRole('button', { name: '查看价格说明' }).click();
    const dialog = page.getByRole('dialog', { name: '不用看懂 Token，也能选模型' });
    await dialog.waitFor();
    const rows = await dialog.locator('tbody tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => [...td.childNodes].map((n) => n.textContent).join('|'))),
    );
    assert.deepEqual(rows, [
      ['Flash|入门推荐', '¥2', '¥8', '约 ¥0.36'],
      ['V4 Pro|复杂任务', '¥9', '¥27', '约 ¥1.44'],
      ['Sonnet 4.6|均衡推荐', '¥4.2', '¥21', '约 ¥0.84'],
      ['Opus 4.8|复杂任务', '¥7', '¥35', '约 ¥1.40'],
      ['Opus 5|能力更强', '¥7', '¥35', '约 ¥1.40'],
      ['Fable 5|高价模型', '¥14', '¥70', '约 ¥2.80'],
    ]);
    const text = await dialog.innerText();
    for (const part of [
      '新手价格说明', '先看结论', '想省钱：DeepSeek Flash', '想要均衡：Claude Sonnet', '复杂任务：Claude Opus',
      'DeepSeek 官方', '高峰时段价格 · 每 100 万 tokens', 'Claude 中转', '按你当前中转站展示价 · 每 100 万 tokens',
      '输出通常更贵', '常见任务*',
      '怎么理解：输入是你发给 AI 的文字、代码和文件，输出是 AI 生成的回答；表格价格都是每 100 万 tokens。',
      '* 常见任务示例：约 10 万 tokens 输入 + 2 万 tokens 输出，只用于帮助比较，实际费用取决于对话和文件长度。',
      'DeepSeek 当前提示：官方公告显示，V4.1 Pro 发布前，deepseek-v4-pro 暂时转到 V4.1 Flash，并按 Flash 价格计费；非高峰时段还可能更便宜。',
      'Claude 价格：来自当前中转站页面，实际扣费请以中转站最新价格为准。',
    ]) {
      assert.ok(text.replace(/\n/g, '').includes(part.replace(/\n/g, '')), `price guide shows ${part}`);
    }
    assert.equal(await dialog.getByRole('columnheader').allInnerTexts().then((t) => t.slice(0, 4).join(',')), '模型,输入价,输出价,常见任务*');
    await dialog.getByRole('button', { name: '我知道了' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '查看价格说明' }).click();
    await dialog.getByRole('button', { name: '关闭价格说明' }).click();
    await dialog.waitFor({ state: 'detached' });
    await context.close();
  });

  test('the ranking: 30 rows, the DeepSeek spotlight, backdrop presses and the source link', async () => {
    const { page, context } = await openPage(h, { fake: { answers: answers() } });
    await toStep2(page);
    await page.getByRole('button', { name: '查看模型排行' }).click();
    const dialog = page.getByRole('dialog', { name: '全球模型能力 Top 30' });
    await dialog.waitFor();
    const top = dialog.getByRole('list', { name: '全球模型能力 Top 30' }).locator('.rank-number');
    assert.deepEqual(await top.allInnerTexts(), Array.from({ length: 30 }, (_, i) => String(i + 1).padStart(2, '0')));
    const first = dialog.locator('.rank-row').first();
    assert.equal(await first.getAttribute('data-family'), 'claude');
    assert.match(await first.innerText(), /Claude Fable 5\.1 \(max with fallback\)\s+Anthropic\s+53\s+能力分/);
    const spotlight = dialog.getByRole('region', { name: 'DeepSeek 重点位置' });
    await spotlight.getByText('当前未进入前 30，因此单独列出真实名次').waitFor();
    assert.deepEqual(await spotlight.locator('.rank-number').allInnerTexts(), ['36', '44']);
    assert.deepEqual(await spotlight.locator('.rank-row').evaluateAll((rs) => rs.map((r) => r.dataset.family)), ['deepseek', 'deepseek']);
    await dialog.getByText('独立综合测评快照 · 更新于 2026-09-15').waitFor();
    await shot(page, 'guide-ranking.png');

    // A press that starts inside and ends on the backdrop keeps the dialog.
    const box = await dialog.boundingBox();
    await page.mouse.move(box.x + 40, box.y + 40);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 4 });
    await page.mouse.up();
    assert.equal(await dialog.count(), 1, 'a drag out of the dialog keeps it open');
    // A press inside that ends inside keeps it too; one on the backdrop closes it.
    await page.mouse.click(box.x + 40, box.y + 40);
    assert.equal(await dialog.count(), 1);
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: '查看模型排行' }).click();
    await dialog.getByRole('button', { name: '查看原始榜单' }).click();
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'open_external_url'));
    const calls = await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'open_external_url'));
    assert.deepEqual(calls, [{ cmd: 'open_external_url', args: { url: LEADERBOARD } }]);
    await dialog.getByRole('button', { name: '关闭', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await context.close();
  });
});

describe('support messages from page load', () => {
  const polls = () => h.server.stub.requestsTo('GET', '/messages');

  test('polled at once and every 3 s, while the guide shows too', async () => {
    const { page, context } = await openPage(h, { fake: { answers: answers() }, clock: true });
    await page.getByRole('main', { name: '首次安装引导' }).waitFor();
    const userId = await page.evaluate(() => localStorage.getItem('corvane-user-id'));
    await waitFor(() => polls().length === 1, 'the first poll');
    await ticksUntil(page, () => polls().length, 2);
    await ticksUntil(page, () => polls().length, 3);
    assert.deepEqual([...new Set(polls().map((r) => r.query))], [`?userId=${userId}`]);
    await context.close();
  });

  test('the stored id goes URL-encoded; a poll still waiting holds back the next ones', async () => {
    const id = 'id with space/ü&x=1';
    h.server.stub.answer('GET', '/messages', { hold: true });
    const { page, context } = await openPage(h, {
      fake: { answers: answers() },
      clock: true,
      storage: { 'corvane-user-id': id },
    });
    await page.locator('.sidebar').waitFor();
    await waitFor(() => polls().length === 1, 'the first poll', 20000);
    assert.equal(polls()[0].query, `?userId=${encodeURIComponent(id)}`);
    await page.clock.runFor(10000);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(polls().length, 1, 'no second request while the first waits');
    h.server.stub.state.answers.clear();
    h.server.stub.release();
    await ticksUntil(page, () => polls().length, 2);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(polls().length, 2, 'the next poll after the answer, and no other');
    await context.close();
  });
});

async function waitFor(fn, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (fn()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}
