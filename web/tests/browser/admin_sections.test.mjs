// The operator console's sections in Chromium, against the admin service in memory.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { resultsDir, startHarness } from './harness.mjs';
import { consoleHarness, openConsole, until } from './admin_support.mjs';
import { usageDays } from './admin_service.mjs';

let h;
let ch;
let scratch;
before(async () => {
  h = await startHarness();
  ch = await consoleHarness(h);
  scratch = mkdtempSync(join(process.env.CORVANE_TEST_TMP || tmpdir(), 'admin-files-'));
});
after(async () => {
  await h?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const body = (r) => JSON.parse(r.body);
const lastQuery = (stub, path) => new URLSearchParams(stub.requestsTo('GET', path).at(-1)?.query ?? '');
// 01:00 on 2 December in Beijing: still 1 December in the browser's own time zone.
const BEIJING_0100_ON_2ND = Date.parse('2026-12-01T17:00:00Z');

const ARTICLES = [
  { id: 'a1', category: '安装', section: '常见问题', title: '安装卡住', markdown: '# 安装卡住\n\n重启一次。', published: true, order: 0 },
];

describe('tutorials', () => {
  test('clearing the category clears the section; publish follows the dirty state, undone edits included', async () => {
    const { page, context, stub } = await openConsole(ch, {
      hash: '',
      prepare: (admin) => (admin.tutorials.articles = structuredClone(ARTICLES)),
    });
    await page.getByRole('button', { name: '使用教程' }).click();
    const publish = page.getByRole('button', { name: '发布全部更改' });
    await page.getByLabel('文章标题（必填）').waitFor();
    assert.equal(await publish.isDisabled(), true);
    await page.getByLabel('文章标题（必填）').fill('安装卡住了');
    assert.equal(await publish.isDisabled(), false);
    await page.getByLabel('文章标题（必填）').fill('安装卡住');
    assert.equal(await publish.isDisabled(), true, 'an edit undone by hand is no change');

    assert.match(await page.locator('.depth-line').textContent(), /三级目录/);
    await page.getByLabel('一级目录（可选）').fill('');
    assert.equal(await page.getByLabel('二级目录（可选）').inputValue(), '');
    assert.equal(await page.getByLabel('二级目录（可选）').isDisabled(), true);
    assert.match(await page.locator('.depth-line').textContent(), /一级文章/);

    await publish.click();
    await page.getByText(/^发布成功：/).waitFor();
    const sent = body(stub.requestsTo('POST', '/admin/tutorials').at(-1));
    assert.deepEqual(sent.articles[0], { ...ARTICLES[0], category: '', section: '' });
    assert.equal(stub.requestsTo('POST', '/admin/tutorials').at(-1).headers['x-corvane-admin'], '1');
    assert.equal(await publish.isDisabled(), true);
    await context.close();
  });

  test('deleting the only article leaves the empty state and publishes an empty list', async () => {
    const { page, context, stub } = await openConsole(ch, { prepare: (admin) => (admin.tutorials.articles = structuredClone(ARTICLES)) });
    await page.getByRole('button', { name: '使用教程' }).click();
    page.once('dialog', (d) => {
      assert.equal(d.message(), '确定删除教程“安装卡住”吗？');
      void d.accept();
    });
    await page.locator('.form-row').getByRole('button', { name: '删除' }).click();
    await page.getByText('选择或新建一篇教程').waitFor();
    await page.getByRole('button', { name: '发布全部更改' }).click();
    await until(() => stub.requestsTo('POST', '/admin/tutorials').length === 1, 'the publish');
    assert.deepEqual(body(stub.requestsTo('POST', '/admin/tutorials')[0]), { articles: [] });
    await context.close();
  });

  test('a pasted image is uploaded as WebP and linked; a failed upload leaves the text as it was', async () => {
    const { page, context, stub } = await openConsole(ch, { prepare: (admin) => (admin.tutorials.articles = structuredClone(ARTICLES)) });
    await page.getByRole('button', { name: '使用教程' }).click();
    const field = page.getByLabel('教程 Markdown 正文');
    await field.waitFor();
    const paste = () =>
      field.evaluate(async (el) => {
        // A 40 × 20 red picture as a PNG file, pasted at the end of the text.
        const c = document.createElement('canvas');
        c.width = 40;
        c.height = 20;
        c.getContext('2d').fillRect(0, 0, 40, 20);
        const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
        const data = new DataTransfer();
        data.items.add(new File([blob], 'shot.png', { type: 'image/png' }));
        el.focus();
        el.setSelectionRange(el.value.length, el.value.length);
        el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      });

    await paste();
    await page.getByText('截图已插入，发布后用户即可查看').waitFor();
    assert.equal(await field.inputValue(), '# 安装卡住\n\n重启一次。\n![教程截图](https://cdn.example.test/tutorials/1.webp)\n');
    const upload = stub.requestsTo('POST', '/admin/tutorial-images')[0];
    assert.match(body(upload).image, /^data:image\/webp;base64,/);
    assert.equal(body(upload).fileName, 'shot.png');

    stub.answer('POST', '/admin/tutorial-images', { status: 507, json: { message: '存储空间不足' } });
    const before = await field.inputValue();
    await paste();
    await page.getByText('截图上传失败：存储空间不足').waitFor();
    assert.equal(await field.inputValue(), before);
    await context.close();
  });
});

describe('releases', () => {
  test('versions of Claude Desktop: add a draft, delete only with two, save with the revision', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#software' });
    const entry = (name) => page.locator('.release-entry').filter({ hasText: name });
    await entry('Git').click();
    assert.equal(await page.getByRole('button', { name: '删除版本' }).count(), 0);
    await entry('Code 组件').click();
    assert.equal(await page.getByRole('button', { name: '删除版本' }).isDisabled(), true);

    await entry('Claude Desktop').first().click();
    await page.getByRole('button', { name: '添加版本' }).click();
    await page.getByText('已新增版本草稿，请填写后保存。').waitFor();
    const draft = page.locator('.release-entry.selected');
    assert.match(await draft.textContent(), /新版本草稿.*未发布/);
    assert.equal(await page.getByLabel('版本标签').inputValue(), '新版');
    assert.equal(await page.getByLabel('向客户端发布').isChecked(), false);
    assert.equal(await page.getByLabel('COS 下载地址').inputValue(), '');
    assert.equal(await page.getByRole('button', { name: '删除版本' }).isDisabled(), false);
    await page.getByLabel('版本号').fill('1.3.0');
    assert.match(await draft.textContent(), /v1\.3\.0 · 新版/);

    await page.getByRole('button', { name: '保存并生效' }).click();
    await page.getByText('已保存，客户端重新检查版本后生效。').waitFor();
    const sent = body(stub.requestsTo('POST', '/admin/software-releases')[0]);
    assert.equal(sent.revision, 'r1');
    assert.equal(sent.releases.length, 5);
    assert.deepEqual(sent.releases.at(-1).version, '1.3.0');
    assert.equal(await page.getByRole('button', { name: '保存并生效' }).isDisabled(), true);
    assert.equal(await page.getByText('配置已同步').count(), 1);
    await context.close();
  });

  test('digests: a 600 MiB file is refused, a small one matches sha256sum', async () => {
    const big = join(scratch, 'big.exe');
    execFileSync('truncate', ['-s', '600M', big]);
    const small = join(scratch, 'small.exe');
    writeFileSync(small, Buffer.from('Corvane 安装包内容'.repeat(1000)));
    const expected = execFileSync('sha256sum', [small], { encoding: 'utf8' }).split(' ')[0];

    const { page, context } = await openConsole(ch, { hash: '#software' });
    const chooser = page.getByLabel('选择本机安装包，自动计算校验值');
    await page.getByLabel('版本号').waitFor();
    await chooser.setInputFiles(big);
    await page.getByText('文件超过 512 MB，请在本机计算后粘贴 SHA-256').waitFor();
    assert.equal(await page.getByLabel('SHA-256 文件校验值').inputValue(), '');
    await chooser.setInputFiles(small);
    await page.getByText('已计算 small.exe 的校验值，文件未上传。').waitFor();
    assert.equal(await page.getByLabel('SHA-256 文件校验值').inputValue(), expected);
    await context.close();
  });

  test('a read of the old base answering after the base changed is dropped', async () => {
    let calls = 0;
    const { page, context, stub } = await openConsole(ch, {
      hash: '#software',
      prepare: (admin, s) =>
        s.answer('GET', '/admin/software-releases', () =>
          ++calls === 1 ? { hold: true, json: { ok: true, revision: 'old', releases: [{ id: 'corvane', name: '旧清单', version: '0.9' }] } } : { json: { ok: true, ...admin.releases } },
        ),
    });
    await until(() => calls === 1, 'the first read');
    await page.getByRole('button', { name: '接口设置' }).click();
    await page.getByLabel('API 根地址').fill(`${h.server.origin}/corvane-api/admin`);
    await page.getByRole('button', { name: '保存并连接' }).click();
    await page.locator('.release-entry').filter({ hasText: 'Git' }).waitFor();
    stub.release();
    await page.getByRole('button', { name: '刷新连接' }).click();
    await until(async () => calls === 2 && (await page.getByText('旧清单').count()) === 0, 'the old answer to be dropped');
    assert.equal(await page.locator('.release-entry').count(), 4);
    await context.close();
  });
});

describe('usage', () => {
  test('periods: 90 days accepted, 91 refused; the end may be the Beijing today', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#usage', time: BEIJING_0100_ON_2ND });
    await page.getByText('期间去重').waitFor();
    assert.equal(lastQuery(stub, '/admin/usage-stats').get('days'), '30');
    assert.equal(await page.getByLabel('结束日期').inputValue(), '2026-12-02');
    const choose = async (start, end) => {
      await page.getByLabel('开始日期').fill(start);
      await page.getByLabel('结束日期').fill(end);
      const n = stub.requestsTo('GET', '/admin/usage-stats').length;
      await page.getByRole('button', { name: '查询日期' }).click();
      return n;
    };
    const refused = '请选择不晚于今天、起止顺序正确且不超过 90 天的日期范围。';
    let n = await choose('2026-09-04', '2026-12-02');
    await until(() => stub.requestsTo('GET', '/admin/usage-stats').length === n + 1, 'the 90-day query');
    assert.equal(lastQuery(stub, '/admin/usage-stats').toString(), 'start=2026-09-04&end=2026-12-02');

    for (const [start, end] of [
      ['2026-09-03', '2026-12-02'],
      ['2026-11-20', '2026-12-03'],
    ]) {
      n = await choose(start, end);
      await page.getByText(refused).waitFor();
      assert.equal(stub.requestsTo('GET', '/admin/usage-stats').length, n);
    }
    await context.close();
  });

  test('1 user against 1000 is a 2 % bar; the metric switch changes bars but sends nothing', async () => {
    const days = usageDays('2026-12-01', '2026-12-03', { users: (i) => [1000, 1, 0][i] });
    const { page, context, stub } = await openConsole(ch, {
      hash: '#usage',
      prepare: (admin) => {
        admin.usage = { ok: true, days, today: days[2], yesterday: days[1], summary: {}, range: { start: '2026-12-01', end: '2026-12-03' }, source: { hasData: true } };
      },
    });
    const heights = () => page.locator('.chart-column .bar').evaluateAll((bars) => bars.map((b) => b.style.height));
    await page.locator('.chart-column').nth(2).waitFor();
    assert.deepEqual(await heights(), ['100%', '2%', '0%']);
    assert.equal(await page.locator('.chart-column').nth(1).getAttribute('aria-label'), '2026-12-02：1人');
    const n = stub.requestsTo('GET', '/admin/usage-stats').length;
    await page.getByRole('button', { name: '请求次数' }).click();
    assert.equal(await page.locator('.chart-column').nth(1).getAttribute('aria-label'), '2026-12-02：20次');
    assert.deepEqual(await heights(), ['100%', '2%', '0%']);
    await page.locator('.chart-column').nth(0).click();
    assert.match(await page.locator('.chart-detail').textContent(), /2026-12-01 使用 1,000 人 · 请求 20,000 次 · 失败 1,000 次/);
    assert.equal(stub.requestsTo('GET', '/admin/usage-stats').length, n);
    await context.close();
  });

  test('the 25 s limit keeps the last answer under the error; a hidden page skips the tick', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#usage' });
    await page.getByText('期间去重').waitFor();
    const n = () => stub.requestsTo('GET', '/admin/usage-stats').length;

    await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' }));
    await page.clock.runFor(61000);
    assert.equal(n(), 1, 'a hidden tab skips the tick');
    await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' }));
    stub.answer('GET', '/admin/usage-stats', { hold: true, json: {} });
    await page.clock.runFor(60000);
    await until(() => n() === 2, 'the tick of a visible page');
    await page.clock.runFor(25000);
    await page.getByText('查询超时，请稍后重试。 当前保留上次成功读取的数据。').waitFor();
    assert.equal(await page.getByText('期间去重').count(), 1, 'the old answer stays');
    stub.release();
    await context.close();
  });
});

describe('balances', () => {
  test('amounts, partial totals and the modes offered per upstream', async () => {
    const { page, context } = await openConsole(ch, { hash: '#upstream-balances' });
    const card = (name) => page.locator('.provider-card').filter({ hasText: name });
    await card('AIHub').waitFor();
    assert.equal(await card('Supe AI').locator('.amount').textContent(), '—');
    assert.equal(await card('VLLM Proxy').locator('.amount').textContent(), '¥800.00');
    assert.match(await page.locator('.wallet-total').textContent(), /人民币账户¥1,234.503 家上游 · 部分汇总/);
    assert.match(await page.locator('.wallet-count').textContent(), /3 \/ 5 家查询成功/);

    const modes = async (name) => {
      await card(name).getByRole('button', { name: '连接设置' }).click();
      const options = await page.getByLabel('查询方式').locator('option').allTextContents();
      await page.getByRole('button', { name: '取消' }).click();
      return options;
    };
    assert.deepEqual(await modes('VLLM Proxy'), ['使用已有渠道密钥', '使用账户访问令牌']);
    assert.deepEqual(await modes('SHUAI API'), ['使用已有渠道密钥', '使用账户访问令牌']);
    assert.deepEqual(await modes('薯条 AI'), ['使用已有渠道密钥']);
    assert.deepEqual(await modes('AIHub'), ['使用已有渠道密钥', '手动填写 AIHub API Key']);
    await context.close();
  });

  test('a stored credential may stay empty: it sends "" and a forced refresh follows', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#upstream-balances' });
    await page.locator('.provider-card').filter({ hasText: 'SHUAI API' }).getByRole('button', { name: '连接设置' }).click();
    const token = page.getByLabel('账户访问令牌', { exact: true });
    assert.equal(await token.getAttribute('placeholder'), '已保存，留空保留原令牌');
    assert.equal(await token.evaluate((el) => el.required), false);
    await page.getByRole('button', { name: '保存并查询' }).click();
    await until(() => stub.requestsTo('GET', '/admin/upstream-balances').some((r) => r.query === '?refresh=1'), 'the forced refresh');
    assert.deepEqual(body(stub.requestsTo('POST', '/admin/upstream-balances/settings')[0]), {
      id: 'shuai',
      mode: 'account',
      channelId: 4,
      userId: '42',
      credential: '',
    });
    assert.equal(await page.getByRole('dialog').count(), 0);
    await context.close();
  });

  test('the 30 s limit shows its text and marks the cards stale', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#upstream-balances' });
    // The real cards, not the placeholders shown while the first load runs.
    await page.locator('.provider-card').filter({ hasText: 'AIHub' }).waitFor();
    stub.answer('GET', '/admin/upstream-balances', { hold: true, json: {} });
    await page.getByRole('button', { name: '刷新余额' }).click();
    await until(() => stub.requestsTo('GET', '/admin/upstream-balances').length === 2, 'the refresh');
    await page.clock.runFor(30000);
    await page.getByText('查询超时，请稍后刷新。 以下为上次查询结果，当前金额尚未更新。').waitFor();
    assert.equal(await page.locator('.provider-card.stale').count(), 5);
    stub.release();
    await context.close();
  });
});

describe('finance', () => {
  test('presets ask for Beijing dates; partial costs, missing profit and a rate of 0', async () => {
    const { page, context, stub } = await openConsole(ch, {
      hash: '#finance',
      time: BEIJING_0100_ON_2ND,
      prepare: (admin) => Object.assign(admin.finance.summary, { profit: null, margin: null }),
    });
    await page.getByText('待补全账单').waitFor();
    assert.equal(lastQuery(stub, '/admin/finance-stats').toString(), 'start=2026-12-02&end=2026-12-02');
    assert.equal(await page.getByText('成本未齐时不把缺失金额按 0 计算').count(), 1);
    assert.match(await page.locator('tr').filter({ hasText: 'SHUAI API' }).locator('td').nth(2).textContent(), /^≥ ¥380\.1234/);

    await page.getByRole('button', { name: '昨天' }).click();
    await until(() => lastQuery(stub, '/admin/finance-stats').get('start') === '2026-12-01', 'the yesterday query');
    assert.equal(lastQuery(stub, '/admin/finance-stats').get('end'), '2026-12-01');
    await page.getByRole('button', { name: '近 7 天' }).click();
    await until(() => lastQuery(stub, '/admin/finance-stats').get('start') === '2026-11-26', 'the 7-day query');
    assert.equal(lastQuery(stub, '/admin/finance-stats').get('end'), '2026-12-02');

    await page.getByRole('button', { name: '计算设置' }).click();
    await page.getByLabel(/^VLLM Proxy/).fill('0');
    await page.getByRole('button', { name: '保存设置' }).click();
    assert.equal(await page.getByLabel(/^VLLM Proxy/).evaluate((el) => el.validity.rangeUnderflow), true);
    assert.equal(stub.requestsTo('POST', '/admin/finance-stats/settings').length, 0);
    await page.getByLabel(/^VLLM Proxy/).fill('1.05');
    await page.getByRole('button', { name: '保存设置' }).click();
    await until(() => stub.requestsTo('POST', '/admin/finance-stats/settings').length === 1, 'the save');
    const saved = body(stub.requestsTo('POST', '/admin/finance-stats/settings')[0]);
    assert.deepEqual(saved.rates, { vllm: 1.05, shuai: 7.296, chips: 1, supe: 1, aihub: 1 });
    assert.equal(saved.revenueRate, 0.833333);
    assert.equal(saved.note, 'kept');
    await context.close();
  });

  test('the 50 s limit shows "查询超时，请稍后重试" without a full stop', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#finance' });
    await page.locator('.figure-card').getByText('下游账面消耗').waitFor();
    await page.locator('.finance-table tbody tr').nth(2).waitFor();
    stub.answer('GET', '/admin/finance-stats', { hold: true, json: {} });
    await page.getByRole('button', { name: '刷新统计' }).click();
    await until(() => stub.requestsTo('GET', '/admin/finance-stats').length === 2, 'the refresh');
    await page.clock.runFor(50000);
    const bar = page.locator('.error-bar');
    await bar.waitFor();
    assert.equal(await bar.textContent(), '查询超时，请稍后重试 · 以下保留上次结果，金额未更新。');
    stub.release();
    await context.close();
  });
});

describe('request guard', () => {
  test('an older single channel id, the missing-channel choice and "ON" in the navigation', async () => {
    const { page, context } = await openConsole(ch, {
      hash: '#request-guard',
      prepare: (admin) => (admin.guard.state = { enabled: true, applied: true, channelId: 7, channelName: '旧渠道', stats: {} }),
    });
    await page.getByText('已选渠道 ID 7 不在当前列表中').waitFor();
    assert.equal(await page.getByText('已选 1 个渠道').count(), 1);
    assert.match(await page.locator('.guard-banner').textContent(), /非流请求拦截已启用已对 1 个渠道启用：旧渠道/);
    assert.equal(await page.locator('.admin-nav button').filter({ hasText: '请求拦截' }).locator('.nav-on').textContent(), 'ON');
    await page.getByRole('button', { name: '移除选择' }).click();
    assert.equal(await page.getByText('已选 0 个渠道').count(), 1);
    await context.close();
  });

  test('saving: none chosen is refused, enabling asks, disabling sends at once', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#request-guard' });
    const save = page.getByRole('button', { name: '保存并应用' });
    await page.getByLabel('vllm-main（ID 3）').waitFor();
    await page.getByRole('switch', { name: '禁止非流式请求' }).check();
    await save.click();
    await page.getByText('启用时请至少选择一个渠道').waitFor();

    await page.getByLabel('vllm-main（ID 3）').check();
    await page.getByLabel('shuai（ID 4）').check();
    const asked = [];
    page.once('dialog', (d) => {
      asked.push(d.message());
      void d.dismiss();
    });
    await save.click();
    assert.deepEqual(asked, ['确定禁止所选 2 个渠道的非流式请求吗？\n\n非流式请求会在本机返回 400。应用时会重启 New API，正在进行的请求可能中断。']);
    assert.equal(stub.requestsTo('POST', '/admin/request-guard').length, 0);

    page.once('dialog', (d) => void d.accept());
    await save.click();
    await page.getByText('规则已应用：2 个渠道的非流式请求不会发送到上游。').waitFor();
    assert.deepEqual(body(stub.requestsTo('POST', '/admin/request-guard')[0]), { enabled: true, channelIds: [3, 4] });
    await page.locator('.nav-on').waitFor();

    // Unsaved choices are dropped when the section is entered again from the navigation.
    await page.getByLabel('backup（ID 9）').check();
    await page.getByRole('button', { name: '用户统计' }).click();
    await page.getByRole('button', { name: '请求拦截' }).click();
    await page.getByText('已选 2 个渠道').waitFor();
    assert.equal(await page.getByLabel('backup（ID 9）').isChecked(), false);

    await page.getByRole('switch', { name: '禁止非流式请求' }).uncheck();
    await save.click();
    await page.getByText('规则已关闭，渠道原 Base URL 已恢复。').waitFor();
    assert.deepEqual(body(stub.requestsTo('POST', '/admin/request-guard')[1]), { enabled: false, channelIds: [3, 4] });
    assert.equal(await page.locator('.nav-on').count(), 0);
    await context.close();
  });
});

describe('promotion review', () => {
  const down = () => ({ 'corvane-admin': JSON.stringify({ apiBase: `${h.server.origin}/corvane-api/down` }) });

  test('requests go to the page origin whatever the base; the first pending order is selected', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#double11', storage: down() });
    await page.locator('.order-entry.selected').waitFor();
    assert.match(await page.locator('.order-entry.selected').textContent(), /3901234567891/);
    assert.equal(stub.requestsTo('GET', '/admin/double11/orders').length, 1);
    assert.equal(stub.state.requests.filter((r) => r.path.startsWith('/down/double11')).length, 0);

    const approve = page.getByRole('button', { name: '通过审核，允许用户拆红包' });
    await page.getByLabel('¥9.9').check();
    assert.equal(await page.locator('.range-box strong').textContent(), '¥28.88–38.88');
    // Marked unavailable (aria-disabled) without the tick, yet a press says what is missing.
    assert.equal(await approve.getAttribute('aria-disabled'), 'true');
    await approve.click({ force: true });
    await page.getByText('请先选择规格并确认已核验真实淘宝订单').waitFor();
    await page.getByRole('button', { name: '驳回申请' }).click();
    await page.getByText('请填写驳回原因').waitFor();
    await page.getByLabel('驳回原因').fill('   ');
    await page.getByRole('button', { name: '驳回申请' }).click();
    await page.getByText('请填写驳回原因').waitFor();
    assert.equal(stub.state.requests.filter((r) => r.method === 'POST').length, 0);

    await page.getByLabel('我已核对：该订单已付款、属于此申请人、购买规格一致，且未退款。').check();
    await approve.click();
    await page.getByText('审核已通过，用户弹窗将在约 3 秒内切换为拆红包画面。此时尚未发放赠金。').waitFor();
    const sent = stub.requestsTo('POST', '/admin/double11/orders/o-2/review')[0];
    assert.deepEqual(body(sent), { decision: 'approve', tier: '9.9', verified: true, reason: '   ' }, 'the fields as they stand');
    await context.close();
  });

  test('401 asks for a new login; other failures show the service\'s error', async () => {
    const { page, context, stub } = await openConsole(ch, {
      hash: '#double11',
      prepare: (_admin, s) => s.answer('GET', '/admin/double11/orders', { status: 401, json: { error: 'unauthorized' } }),
    });
    await page.getByText('后台登录已过期，请重新登录 Corvane 后台').waitFor();
    stub.answer('GET', '/admin/double11/orders', { status: 500, json: { error: '数据库暂不可用', message: 'not this' } });
    await page.getByRole('button', { name: '刷新列表' }).click();
    await page.getByText('数据库暂不可用').waitFor();
    stub.answer('GET', '/admin/double11/orders', { status: 502, text: 'bad gateway' });
    await page.getByRole('button', { name: '刷新列表' }).click();
    await page.getByText('红包审核服务暂不可用').waitFor();
    await context.close();
  });

  test('the ledger: a search returns to page 1', async () => {
    const { page, context, stub } = await openConsole(ch, { hash: '#double11' });
    await page.getByRole('button', { name: '领取统计' }).click();
    await page.getByText('共 2 笔 · 2 人 · 合计 ¥64.20').waitFor();
    assert.equal(await page.getByText('用户信息已移除').count(), 1);
    await page.getByRole('button', { name: '下一页' }).click();
    await until(() => lastQuery(stub, '/admin/double11/statistics').get('page') === '2', 'page 2');
    await page.getByLabel('查询用户或订单').fill('  lin ');
    await page.getByRole('button', { name: '查询', exact: true }).click();
    await until(() => lastQuery(stub, '/admin/double11/statistics').toString() === 'query=lin&page=1', 'the search on page 1');
    await page.getByText('共 1 笔 · 1 人 · 合计 ¥31.20').waitFor();
    await context.close();
  });
});

describe('screenshots', () => {
  test('every section at 1440 × 900', async () => {
    const { page, context } = await openConsole(ch, {
      clock: false,
      prepare: (admin) => (admin.tutorials.articles = structuredClone(ARTICLES)),
    });
    await page.locator('.thread-card').first().waitFor();
    const names = ['全部会话', '使用教程', '软件更新', '用户统计', '上游余额', '收支统计', '请求拦截', '双十一红包'];
    const files = ['inbox', 'tutorials', 'releases', 'usage', 'balances', 'finance', 'guard', 'promotion'];
    for (const [i, name] of names.entries()) {
      await page.locator('.admin-nav button').filter({ hasText: name }).click();
      await page.waitForLoadState('networkidle');
      await page.screenshot({ path: join(resultsDir, `admin-${files[i]}.png`) });
    }
    await context.close();
  });
});
