import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, resultsDir, shellAnswers, startHarness } from './harness.mjs';

const RETURNING = { 'corvane-user-id': '0b7c4a8e-3f7e-4f5e-9d7e-5b8f1f0c2a11' };

const baseAnswers = shellAnswers;

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const storageOf = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));

describe('start-up', () => {
  test('the loading view stays until read_model_config answers, then the shell shows', async () => {
    const { page, context } = await openPage(h, {
      fake: { answers: baseAnswers({ read_model_config: { pending: true } }) },
      storage: RETURNING,
    });
    await page.getByText('正在恢复模型配置…').waitFor();
    assert.equal(await page.locator('.sidebar').count(), 0);
    await page.evaluate(() => window.__resolve('read_model_config', {}));
    await page.locator('.sidebar').waitFor();
    assert.equal(await page.getByText('正在恢复模型配置…').count(), 0);
    await context.close();
  });

  test('the mirrors follow the snapshot, without provider keys', async () => {
    const provider = { id: 'p1', name: '中转', baseUrl: 'https://api.example.test', apiKey: 'sk-secret', authToken: 'sk-secret' };
    const { page, context } = await openPage(h, {
      fake: {
        answers: baseAnswers({
          read_model_config: { value: { version: 2, providers: [provider], active: null, desktopProviders: [] } },
        }),
      },
      storage: {
        ...RETURNING,
        'claude-active': JSON.stringify({ id: 'old' }),
        'claude-desktop-active': JSON.stringify({ id: 'kept' }),
      },
    });
    await page.locator('.sidebar').waitFor();
    const stored = await storageOf(page);
    assert.equal(stored['claude-active'], undefined, 'active null removes claude-active');
    assert.equal(stored['claude-desktop-active'], JSON.stringify({ id: 'kept' }), 'an absent member leaves its key');
    const list = JSON.parse(stored['claude-providers']);
    assert.equal(list[0].id, 'p1');
    assert.ok(!('apiKey' in list[0]) && !('authToken' in list[0]), 'no key in local storage');
    assert.equal(stored['claude-desktop-providers'], '[]');
    await context.close();
  });

  test('a first start shows the guide; a returning user goes straight to the shell', async () => {
    const first = await openPage(h, { fake: { answers: baseAnswers() } });
    await first.page.getByRole('main', { name: '首次安装引导' }).waitFor();
    const stored = await storageOf(first.page);
    assert.match(stored['corvane-user-id'], /^[0-9a-f-]{36}$/);
    assert.deepEqual(JSON.parse(stored['corvane-install-guide-v1']), { pending: true });
    await first.page.getByRole('button', { name: /VS Code \+ Claude Code/ }).click();
    await first.page.getByRole('button', { name: '下一步' }).click();
    await first.page.getByRole('button', { name: /其他/ }).click();
    await first.page.getByRole('button', { name: '保存并进入首页' }).click();
    await first.page.locator('.sidebar').waitFor();
    await first.context.close();

    const back = await openPage(h, { fake: { answers: baseAnswers() }, storage: RETURNING });
    await back.page.locator('.sidebar').waitFor();
    const record = JSON.parse((await storageOf(back.page))['corvane-install-guide-v1']);
    assert.deepEqual(record, { completed: true, pending: false, request: null });
    await back.context.close();
  });
});

describe('content security policy', () => {
  test('both built pages run under their policy, which refuses inline script and evaluated text', async () => {
    for (const path of ['/index.html', '/admin.html']) {
      const { page, context, refused, errors } = await openPage(h, {
        fake: path === '/index.html' ? { answers: baseAnswers() } : undefined,
        storage: RETURNING,
        path,
      });
      await page.locator(path === '/index.html' ? '.sidebar' : '#admin-root > *').first().waitFor();
      const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
      assert.match(policy, /script-src 'self';/);
      assert.match(policy, /frame-src 'none'/);
      assert.equal(refused.length, 0, `${path}: ${refused.join(' | ')}`);
      assert.deepEqual(errors, []);
      // A text handed to the timer is evaluated later by the page itself, under its policy.
      const probe = await page.evaluate(async () => {
        const s = document.createElement('script');
        s.textContent = 'window.__inline = 1';
        document.head.appendChild(s);
        setTimeout('window.__evaluated = 1', 0);
        await new Promise((r) => setTimeout(r, 300));
        return { inline: window.__inline === 1, evaluated: window.__evaluated === 1 };
      });
      assert.deepEqual(probe, { inline: false, evaluated: false }, path);
      await context.close();
    }
  });
});

describe('shell', () => {
  test('the sidebar lists its entries, the version and the install root from the back end', async () => {
    const { page, context, errors, blocked } = await openPage(h, { fake: { answers: baseAnswers() }, storage: RETURNING });
    await page.locator('.sidebar').waitFor();
    const workspace = page.getByRole('navigation', { name: '工作空间' }).getByRole('button');
    assert.deepEqual(await workspace.allInnerTexts(), ['首页', '安装', '工具库', '模型', 'Skills', 'MCP', '修复']);
    const footer = page.getByRole('navigation', { name: '帮助与设置' }).getByRole('button');
    assert.deepEqual(await footer.allInnerTexts(), ['使用教程', '外观', '更新']);
    assert.equal(await page.getByRole('button', { name: '首页' }).getAttribute('aria-current'), 'page');
    await page.getByText('v1.0.18').waitFor();
    await page.getByRole('button', { name: '安装', exact: true }).click();
    await page.getByText('安装目录：D:\\Corvane', { exact: true }).waitFor();
    const calls = await page.evaluate(() => window.__calls.map((c) => c.cmd));
    assert.ok(calls.includes('get_install_root'));
    assert.ok(calls.includes('check_update'));
    assert.deepEqual(errors, []);
    assert.deepEqual(blocked, [], 'the page asked for nothing outside this machine');
    await page.screenshot({ path: join(resultsDir, 'shell-1360x900.png') });
    await context.close();
  });

  test('a failing footer update check lands on the install page with its notice', async () => {
    const { page, context } = await openPage(h, {
      fake: { answers: baseAnswers({ check_update: { value: { ok: false, message: '无法连接更新服务器' } } }) },
      storage: RETURNING,
    });
    await page.locator('.sidebar').waitFor();
    await page.getByRole('button', { name: '更新', exact: true }).click();
    await page.getByText('检查 Corvane 更新失败：无法连接更新服务器').waitFor();
    assert.equal(
      await page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name: '安装' }).getAttribute('aria-current'),
      'page',
    );
    await context.close();
  });

  test('a held footer check keeps the button busy, ignores further clicks and fails once', async () => {
    const { page, context } = await openPage(h, {
      fake: { answers: baseAnswers({ check_update: { pending: true } }) },
      storage: RETURNING,
    });
    await page.locator('.sidebar').waitFor();
    const button = page.getByRole('button', { name: '更新', exact: true });
    const checks = () => page.evaluate(() => window.__calls.filter((c) => c.cmd === 'check_update').length);
    assert.equal(await checks(), 1, 'the start-up check');
    assert.equal(await button.getAttribute('aria-busy'), 'false');
    await button.click();
    await page.locator('.nav-update[aria-busy="true"]').waitFor();
    assert.equal(await checks(), 2);
    const turning = await page.locator('.nav-update svg').evaluate((svg) => getComputedStyle(svg).animationName);
    assert.equal(turning, 'spin');
    await button.click();
    await button.click();
    assert.equal(await checks(), 2, 'clicks during the check start nothing');
    await page.getByRole('button', { name: '外观' }).click();
    await page.evaluate(() => window.__reject('check_update', '连接超时'));
    await page.getByText('检查 Corvane 更新失败：连接超时').waitFor();
    assert.equal(await page.getByText('检查 Corvane 更新失败：', { exact: false }).count(), 1);
    assert.equal(
      await page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name: '安装' }).getAttribute('aria-current'),
      'page',
    );
    assert.equal(await button.getAttribute('aria-busy'), 'false');
    await button.click();
    assert.equal(await checks(), 3, 'a new check once the first has ended');
    await context.close();
  });

  test('corvane:open-balance-home opens the dashboard and asks it to reload the balance', async () => {
    const { page, context } = await openPage(h, { fake: { answers: baseAnswers() }, storage: RETURNING });
    await page.locator('.sidebar').waitFor();
    await page.getByRole('button', { name: '安装', exact: true }).click();
    await page.locator('main[data-page="home"]').waitFor();
    await page.evaluate(() => window.__corvaneEvent('corvane:open-balance-home', null));
    await page.locator('main[data-page="dashboard"]').waitFor();
    assert.equal(await page.getByRole('button', { name: '首页' }).getAttribute('aria-current'), 'page');
    assert.equal(await page.evaluate(() => window.__refreshBalance), 1);
    await context.close();
  });
});

describe('appearance', () => {
  const cases = [
    { name: 'unknown values fall back', stored: { 'corvane-accent': 'green', 'corvane-background': 'dark', 'corvane-font-level': '6' }, want: ['glacier', 'white', '3'] },
    { name: 'known values are kept', stored: { 'corvane-accent': 'teal', 'corvane-background': 'mist', 'corvane-font-level': '2' }, want: ['teal', 'mist', '2'] },
  ];
  for (const c of cases) {
    test(`stored appearance: ${c.name}`, async () => {
      const { page, context } = await openPage(h, { fake: { answers: baseAnswers() }, storage: { ...RETURNING, ...c.stored } });
      await page.locator('.sidebar').waitFor();
      const attrs = await page.evaluate(() => {
        const d = document.documentElement.dataset;
        return [d.accent, d.background, d.font, d.fontEngine];
      });
      assert.deepEqual(attrs, [...c.want, 'native']);
      const zoom = await page.evaluate(() => window.__calls.find((x) => x.cmd === 'plugin:webview|set_webview_zoom'));
      assert.deepEqual(zoom.args, { value: { 1: 0.88, 2: 0.95, 3: 1 }[c.want[2]] });
      await context.close();
    });
  }

  // Keyboard focus must stay visible on the dark sidebar and the light content in every theme.
  const THEMES = [
    ['glacier', 'white'],
    ['indigo', 'mist'],
    ['violet', 'white'],
    ['rose', 'mist'],
    ['amber', 'white'],
    ['teal', 'mist'],
  ];
  for (const [accent, background] of THEMES) {
    test(`a visible focus ring on every control: ${accent} on ${background}`, async () => {
      const { page, context } = await openPage(h, {
        fake: { answers: baseAnswers() },
        storage: { ...RETURNING, 'corvane-accent': accent, 'corvane-background': background },
      });
      await page.locator('.sidebar').waitFor();
      await page.getByRole('button', { name: '外观' }).click();
      await page.locator('main[data-page="appearance"]').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), false, 'no ring for a mouse click');
      await page.evaluate(() => document.activeElement.blur());

      const seen = [];
      const shots = { sidebar: false, content: false };
      for (let i = 0; i < 60; i++) {
        await page.keyboard.press('Tab');
        const f = await page.evaluate(() => {
          const el = document.activeElement;
          if (!el || el === document.body) return null;
          const rgb = (text) => (text.match(/rgba?\([^)]*\)/g) || []).map((c) => c.match(/[\d.]+/g).map(Number));
          const cs = getComputedStyle(el);
          const sidebar = el.closest('.sidebar');
          // What the ring is drawn over: the sidebar's gradient stops, or the content's canvas.
          const under = sidebar
            ? rgb(getComputedStyle(sidebar).backgroundImage)
            : rgb(getComputedStyle(document.querySelector('.main-area')).backgroundColor);
          return {
            key: el.outerHTML.slice(0, 80),
            inSidebar: !!sidebar,
            visible: el.matches(':focus-visible'),
            style: cs.outlineStyle,
            width: parseFloat(cs.outlineWidth),
            color: rgb(cs.outlineColor)[0],
            under,
          };
        });
        if (!f) continue;
        if (seen.some((x) => x.key === f.key)) break;
        seen.push(f);
        const where = f.inSidebar ? 'sidebar' : 'content';
        if (!shots[where]) {
          shots[where] = true;
          await page.screenshot({ path: join(resultsDir, `focus-${accent}-${background}-${where}.png`) });
        }
      }
      const luminance = ([r, g, b]) => {
        const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
        return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
      };
      const contrast = (a, b) => {
        const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
        return (x + 0.05) / (y + 0.05);
      };
      assert.ok(seen.some((f) => f.inSidebar) && seen.some((f) => !f.inSidebar), 'Tab reaches the sidebar and the screen');
      for (const f of seen) {
        assert.ok(f.visible && f.style === 'solid' && f.width >= 2, `ring on ${f.key}`);
        assert.equal(f.color.length >= 3 && (f.color[3] ?? 1), 1, `opaque ring on ${f.key}`);
        for (const u of f.under) assert.ok(contrast(f.color, u) >= 3, `ring contrast ${contrast(f.color, u).toFixed(2)} on ${f.key}`);
      }
      await context.close();
    });
  }

  test('a refused web-view zoom falls back to the style sheet, and the page still fills the window', async () => {
    const { page, context } = await openPage(h, {
      fake: { answers: baseAnswers({ 'plugin:webview|set_webview_zoom': { error: 'not allowed' } }) },
      storage: { ...RETURNING, 'corvane-font-level': '5' },
    });
    await page.locator('.sidebar').waitFor();
    await page.waitForFunction(() => document.documentElement.dataset.fontEngine === 'css');
    const fit = await page.evaluate(() => ({
      scrollW: document.documentElement.scrollWidth,
      scrollH: document.documentElement.scrollHeight,
      w: innerWidth,
      h: innerHeight,
      sidebar: document.querySelector('.sidebar').getBoundingClientRect().bottom,
    }));
    assert.ok(fit.scrollW <= fit.w && fit.scrollH <= fit.h, JSON.stringify(fit));
    assert.ok(Math.abs(fit.sidebar - fit.h) <= 2, JSON.stringify(fit));
    await context.close();
  });

  test('choosing an accent on the screen stores and applies it', async () => {
    const { page, context } = await openPage(h, { fake: { answers: baseAnswers() }, storage: RETURNING });
    await page.getByRole('button', { name: '外观' }).click();
    await page.getByRole('group', { name: '主题颜色' }).getByRole('button', { name: '玫瑰' }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.accent), 'rose');
    assert.equal(await page.evaluate(() => localStorage.getItem('corvane-accent')), 'rose');
    await context.close();
  });
});

describe('browser preview (no transport)', () => {
  test('no bridge, no loading view, style-sheet zoom, releases from the service stub', async () => {
    h.server.state.api['/software-releases'] = { ok: true, releases: [{ id: 'corvane', version: '1.0.19', enabled: true }] };
    const { page, context, blocked } = await openPage(h, { storage: { ...RETURNING, 'corvane-font-level': '4' } });
    try {
      await page.locator('.sidebar').waitFor();
      assert.equal(await page.evaluate(() => typeof window.corvaneDesktop), 'undefined');
      assert.equal(await page.evaluate(() => document.documentElement.dataset.fontEngine), 'css');
      await page.getByRole('button', { name: '更新', exact: true }).click();
      await page.getByRole('dialog', { name: '发现新版本' }).waitFor();
      await page.getByTestId('update-dot').waitFor();
      const req = h.server.state.requests.find((r) => r.path === '/software-releases');
      assert.equal(req.query, '?variants=1&corvaneVersion=1.0.18');
      assert.ok(blocked.every((u) => !u.startsWith('http://127.0.0.1')), blocked.join(' '));
    } finally {
      h.server.state.api['/software-releases'] = { ok: true, releases: [] };
      await context.close();
    }
  });

  test('the operator console page renders into #admin-root', async () => {
    const { page, context, errors } = await openPage(h, { path: '/admin.html' });
    await page.locator('#admin-root').getByText('Corvane Inbox', { exact: true }).waitFor();
    await page.getByRole('navigation', { name: '后台导航' }).waitFor();
    assert.equal(await page.title(), 'Corvane Inbox');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the balance-alert query renders the alert view, not the shell', async () => {
    const { page, context } = await openPage(h, { path: '/index.html?balance-alert=1' });
    await page.locator('#root > *').first().waitFor();
    assert.equal(await page.locator('.sidebar').count(), 0);
    assert.equal(await page.getByText('正在恢复模型配置…').count(), 0);
    await context.close();
  });
});
