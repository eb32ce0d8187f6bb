// The skills screen in Chromium at device scale 1.5: the built-in set's status, imports from
// the shell's native drops (position in physical pixels), the page's own drops in WebView2, one
// import at a time, failures, the page without a bridge and a bridge of another kind with its
// own file paths.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openPage, resultsDir, shellAnswers, startHarness } from './harness.mjs';

const RETURNING = { 'corvane-user-id': '0b7c4a8e-3f7e-4f5e-9d7e-5b8f1f0c2a11' };
const IMPORTED = {
  ok: true,
  message: '已导入 2 个 Skills',
  imported: ['Deep', 'pdf'],
  target: 'C:\\Users\\me\\.claude\\skills',
  source: 'D:\\dl\\skills-main',
  downloaded: false,
};

let h;
let scaled;
before(async () => {
  h = await startHarness();
  const context = await h.browser.newContext({ viewport: { width: 1360, height: 900 }, deviceScaleFactor: 1.5 });
  scaled = { ...h, context };
});
after(async () => {
  await scaled?.context.close();
  await h?.close();
});

const importCalls = (page) =>
  page.evaluate(() => window.__calls.filter((c) => c.cmd === 'import_skills').map((c) => c.args));

async function openSkills({ answers = {}, answer, storage = {}, before: prepare } = {}) {
  const opened = await openPage(scaled, {
    fake: { answers: shellAnswers(answers), answer },
    storage: { ...RETURNING, ...storage },
    before: prepare,
  });
  await opened.page.locator('.sidebar').waitFor();
  await opened.page.getByRole('button', { name: 'Skills', exact: true }).click();
  await opened.page.getByRole('heading', { name: 'Skills', exact: true }).waitFor();
  return opened;
}

async function finish(opened) {
  assert.deepEqual(opened.errors, []);
  assert.deepEqual(opened.refused, []);
  await opened.context.close();
}

/** The drop zone's rectangle in CSS pixels. */
const zoneBox = (page) =>
  page.locator('.skills-drop').evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });

/** A native drag event as the shell sends it: the position in physical pixels (CSS x 1.5). */
const nativeDrag = (page, type, css, paths = ['D:\\dl\\skills-main']) =>
  page.evaluate(
    ([type, css, paths]) =>
      window.__corvaneEvent('corvane://drag-drop', {
        type,
        paths,
        ...(css ? { position: { x: css.x * window.devicePixelRatio, y: css.y * window.devicePixelRatio } } : {}),
      }),
    [type, css, paths],
  );

/** Drags over the zone until the page's listener is in place (the heading changes). */
async function dragOnto(page, css) {
  const heading = page.locator('.skills-drop h2');
  for (let i = 0; i < 100; i++) {
    await nativeDrag(page, 'over', css);
    if ((await heading.innerText()) === '松开即可导入') return;
    await page.waitForTimeout(50);
  }
  throw new Error('the drop zone never took the drag');
}

describe('built-in set', () => {
  test('17 installed: the count, a disabled 已安装 button that sends nothing', async () => {
    const opened = await openSkills({
      answers: { skills_status: { value: { ok: true, installed: true, count: 17, expectedCount: 17 } } },
    });
    const { page } = opened;
    await page.getByText('已安装 17 个').waitFor();
    const button = page.locator('.skills-builtin button');
    assert.equal(await button.innerText(), '已安装');
    assert.equal(await button.isDisabled(), true);
    await button.click({ force: true });
    assert.deepEqual(await importCalls(page), []);
    assert.equal(await page.evaluate(() => window.devicePixelRatio), 1.5);
    await page.screenshot({ path: join(resultsDir, 'skills-installed.png') });
    await finish(opened);
  });

  test('while checking and while busy: the button says so; a success re-reads the count', async () => {
    const opened = await openSkills({
      answers: {
        skills_status: {
          sequence: [{ pending: true }, { value: { ok: true, installed: true, count: 17 } }],
        },
        import_skills: { pending: true },
      },
    });
    const { page } = opened;
    const button = page.locator('.skills-builtin button');
    await page.getByRole('button', { name: '正在检查…' }).waitFor();
    assert.equal(await button.isDisabled(), true);
    await page.evaluate(() => window.__resolve('skills_status', { ok: true, installed: false, count: 3 }));
    await page.getByText('未安装', { exact: true }).waitFor();
    await button.click();
    await page.getByRole('button', { name: '正在安装…' }).waitFor();
    assert.equal(await page.locator('.skills-drop button').innerText(), '正在导入…');
    assert.deepEqual(await importCalls(page), [{ sourcePath: null }]);

    // A folder dropped while the built-in set installs: nothing more is sent.
    await nativeDrag(page, 'drop', await zoneBox(page).then((b) => ({ x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2 })));
    await page.waitForTimeout(200);
    assert.equal((await importCalls(page)).length, 1);

    await page.evaluate(() =>
      window.__resolve('import_skills', { ok: true, message: '已导入 17 个 Skills', imported: ['pdf'], target: 'C:\\Users\\me\\.claude\\skills' }),
    );
    await page.getByText('已安装 17 个').waitFor();
    assert.equal(await button.innerText(), '已安装');
    await page.getByText('已写入：C:\\Users\\me\\.claude\\skills').waitFor();
    assert.equal(await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'skills_status').length), 2);
    await finish(opened);
  });
});

describe('native drops', () => {
  test('inside, on an edge and one CSS pixel outside, at device scale 1.5', async () => {
    const opened = await openSkills({
      answers: { skills_status: { value: { ok: true, installed: false, count: 0 } } },
      answer: (cmd, args) => (cmd === 'import_skills' ? { value: { ...IMPORTED, target: args.sourcePath } } : undefined),
    });
    const { page } = opened;
    const box = await zoneBox(page);
    const mid = { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
    await dragOnto(page, mid);
    await page.screenshot({ path: join(resultsDir, 'skills-dragging.png') });

    // One pixel outside each edge: the zone lets go, and a drop there imports nothing.
    const outside = [
      { x: box.left - 1, y: mid.y },
      { x: box.right + 1, y: mid.y },
      { x: mid.x, y: box.top - 1 },
      { x: mid.x, y: box.bottom + 1 },
    ];
    for (const point of outside) {
      await nativeDrag(page, 'over', point);
      assert.equal(await page.locator('.skills-drop h2').innerText(), '拖入 GitHub 下载的 Skills 文件夹', JSON.stringify(point));
      await nativeDrag(page, 'drop', point, [`D:\\outside-${point.x}-${point.y}`]);
    }
    // A drop without a position is not on the zone either.
    await nativeDrag(page, 'drop', null, ['D:\\nowhere']);

    const landed = [
      ['inside', mid, 'D:\\dl\\inside'],
      ['top-left corner', { x: box.left, y: box.top }, 'D:\\dl\\corner'],
      ['right edge', { x: box.right, y: mid.y }, 'D:\\dl\\right'],
      ['bottom edge', { x: mid.x, y: box.bottom }, 'D:\\dl\\bottom'],
    ];
    for (const [what, point, path] of landed) {
      await nativeDrag(page, 'enter', point, [path]);
      await nativeDrag(page, 'drop', point, [path]);
      await page.getByText(`已写入：${path}`, { exact: true }).waitFor();
      await page.locator('.skills-drop[aria-busy=false]').waitFor();
      const calls = await importCalls(page);
      assert.deepEqual(calls.at(-1), { sourcePath: path }, what);
    }
    assert.deepEqual(
      (await importCalls(page)).map((a) => a.sourcePath),
      landed.map((l) => l[2]),
      'nothing outside the zone was imported',
    );
    assert.equal(await page.locator('.skills-drop h2').innerText(), '拖入 GitHub 下载的 Skills 文件夹', 'a drop ends the drag');
    await page.screenshot({ path: join(resultsDir, 'skills-imported.png') });
    await finish(opened);
  });

  test('of two dropped folders only the first is imported; leave ends the drag', async () => {
    const opened = await openSkills({
      answers: { skills_status: { value: { ok: true, installed: false, count: 0 } }, import_skills: { value: IMPORTED } },
    });
    const { page } = opened;
    const box = await zoneBox(page);
    const mid = { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
    await dragOnto(page, mid);
    await nativeDrag(page, 'leave', null, []);
    await page.locator('.skills-drop h2').getByText('拖入 GitHub 下载的 Skills 文件夹').waitFor();
    await nativeDrag(page, 'drop', mid, ['D:\\first', 'D:\\second']);
    await page.getByText('已导入 2 个 Skills').waitFor();
    assert.deepEqual(await importCalls(page), [{ sourcePath: 'D:\\first' }]);
    // The result's names, one tag each.
    assert.deepEqual(await page.locator('.skills-tags li').allInnerTexts(), ['Deep', 'pdf']);
    await finish(opened);
  });
});

describe('drops in WebView2', () => {
  // WebView2 in place of WebKit: the same calls through chrome.webview. The page reports file
  // drags itself there; the back end answers each report as the Windows window does, with the
  // shell's drag event, a drop's paths read from the File objects sent beside it.
  const webview2 = (page) =>
    page.addInitScript(() => {
      const calls = window.webkit.messageHandlers.corvane;
      delete window.webkit;
      window.__reports = [];
      const backEnd = (message, files) => {
        if (message.drag === undefined) return calls.postMessage(message);
        const names = Array.from(files ?? [], (f) => f.name);
        window.__reports.push({ ...message, files: files ? names : null });
        const paths = message.drag === 'drop' ? names.map((n) => `D:\\dl\\${n}`) : [];
        const position = message.position ? { position: message.position } : {};
        setTimeout(() => window.__corvaneEvent('corvane://drag-drop', { type: message.drag, paths, ...position }), 0);
      };
      window.chrome = {
        webview: { postMessage: (m) => backEnd(m, null), postMessageWithAdditionalObjects: (m, files) => backEnd(m, files) },
      };
    });

  test('the page reports the drag in physical pixels and sends the dropped files; a drop on the zone imports', async () => {
    const opened = await openSkills({
      answers: { skills_status: { value: { ok: true, installed: false, count: 0 } } },
      answer: (cmd, args) => (cmd === 'import_skills' ? { value: { ...IMPORTED, target: args.sourcePath } } : undefined),
      before: webview2,
    });
    const { page } = opened;
    assert.equal(await page.evaluate(() => window.webkit === undefined && typeof window.chrome.webview.postMessage), 'function');
    const box = await zoneBox(page);
    const mid = { x: Math.round((box.left + box.right) / 2), y: Math.round((box.top + box.bottom) / 2) };
    const above = { x: mid.x, y: Math.round(box.top - 30) };
    const files = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'skills-main'));
      dt.items.add(new File(['y'], 'other'));
      return dt;
    });
    const zone = page.locator('.skills-drop');
    const heading = zone.locator('h2');
    const at = (point) => ({ dataTransfer: files, clientX: point.x, clientY: point.y });

    await zone.dispatchEvent('dragenter', at(mid));
    await heading.getByText('松开即可导入').waitFor();
    await page.locator('.skills-builtin').dispatchEvent('dragover', at(above));
    await heading.getByText('拖入 GitHub 下载的 Skills 文件夹').waitFor();
    // Dropped above the zone: the page gets the paths and imports nothing.
    await page.locator('.skills-builtin').dispatchEvent('drop', at(above));
    await page.waitForFunction(() => window.__reports.some((r) => r.drag === 'drop'));
    await page.waitForTimeout(200);
    assert.deepEqual(await importCalls(page), []);
    // Dropped on the zone: the first file's path is imported.
    await zone.dispatchEvent('dragenter', at(mid));
    await zone.dispatchEvent('drop', at(mid));
    await page.getByText('已写入：D:\\dl\\skills-main', { exact: true }).waitFor();
    assert.deepEqual(await importCalls(page), [{ sourcePath: 'D:\\dl\\skills-main' }]);

    const physical = (point) => ({ x: point.x * 1.5, y: point.y * 1.5 });
    assert.deepEqual(await page.evaluate(() => window.__reports), [
      { drag: 'enter', position: physical(mid), files: null },
      { drag: 'over', position: physical(above), files: null },
      { drag: 'drop', position: physical(above), files: ['skills-main', 'other'] },
      { drag: 'enter', position: physical(mid), files: null },
      { drag: 'drop', position: physical(mid), files: ['skills-main', 'other'] },
    ]);
    // Text dragged within the page is no file drag: nothing is reported.
    const text = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.setData('text/plain', 'hello');
      return dt;
    });
    await zone.dispatchEvent('drop', { dataTransfer: text, clientX: mid.x, clientY: mid.y });
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.__reports.length), 5);
    await finish(opened);
  });
});

describe('failures', () => {
  const cases = [
    ['an empty rejection', { error: '' }, '导入失败'],
    ['a rejection', { error: '未找到 Skills 文件夹：D:\\gone' }, '未找到 Skills 文件夹：D:\\gone'],
    ['an answer with ok false, shown unchanged', { value: { ok: false, message: '所选内容中没有找到 SKILL.md：D:\\x' } }, '所选内容中没有找到 SKILL.md：D:\\x'],
  ];
  for (const [what, answer, shown] of cases) {
    test(`${what}: "${shown}"`, async () => {
      const opened = await openSkills({
        answers: {
          skills_status: { value: { ok: true, installed: false, count: 2 } },
          import_skills: answer,
          'plugin:dialog|open': { value: 'D:\\dl\\chosen' },
        },
      });
      const { page } = opened;
      await page.getByText('未安装', { exact: true }).waitFor();
      await page.getByRole('button', { name: '选择文件夹', exact: true }).click();
      const panel = page.locator('.skills-result-error');
      await panel.waitFor();
      assert.equal(await panel.locator('strong').innerText(), shown);
      assert.equal(await panel.locator('.skills-result-target').count(), 0);
      const dialogs = await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'plugin:dialog|open').map((c) => c.args.options));
      assert.deepEqual(dialogs, [{ title: '选择 Skills 文件夹', directory: true, multiple: false }], 'the button alone opens one dialog');
      assert.deepEqual(await importCalls(page), [{ sourcePath: 'D:\\dl\\chosen' }]);
      // A failure leaves the status alone: it was read once.
      assert.equal(await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'skills_status').length), 1);
      await finish(opened);
    });
  }

  test('the zone by keyboard opens the dialog; a cancelled dialog does nothing', async () => {
    const opened = await openSkills({
      answers: { skills_status: { value: { ok: true, installed: false, count: 0 } }, 'plugin:dialog|open': { value: null } },
    });
    const { page } = opened;
    await page.locator('.skills-drop').focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press(' ');
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'plugin:dialog|open').length === 2);
    await page.waitForTimeout(200);
    assert.deepEqual(await importCalls(page), []);
    assert.equal(await page.locator('.skills-result').count(), 0);
    await finish(opened);
  });

  test('a failed status read shows 未安装 and leaves the button usable', async () => {
    const opened = await openSkills({ answers: { skills_status: { error: 'boom' } } });
    const { page } = opened;
    await page.getByText('未安装', { exact: true }).waitFor();
    assert.equal(await page.locator('.skills-builtin button').innerText(), '安装全部内置 Skills');
    assert.equal(await page.locator('.skills-result').count(), 0, 'status failures are silent');
    await finish(opened);
  });
});

describe('outside the desktop shell', () => {
  let folder;
  before(() => {
    folder = mkdtempSync(join(tmpdir(), 'skills-chooser-'));
    mkdirSync(join(folder, 'skills-main', 'pdf'), { recursive: true });
    writeFileSync(join(folder, 'skills-main', 'pdf', 'SKILL.md'), '# pdf\n');
  });
  after(() => rmSync(folder, { recursive: true, force: true }));

  test('without a bridge every import attempt says the desktop version is needed', async () => {
    const attempts = [
      ['the install button', (page) => page.locator('.skills-builtin button').click()],
      ['the folder chooser', (page) => page.locator('.skills-drop input[type=file]').setInputFiles(join(folder, 'skills-main'))],
      [
        'a page drop',
        async (page) => {
          const dt = await page.evaluateHandle(() => {
            const d = new DataTransfer();
            d.items.add(new File(['x'], 'SKILL.md'));
            return d;
          });
          await page.locator('.skills-drop').dispatchEvent('drop', { dataTransfer: dt });
        },
      ],
    ];
    for (const [what, attempt] of attempts) {
      const opened = await openPage(scaled, { storage: RETURNING });
      const { page } = opened;
      await page.getByRole('button', { name: 'Skills', exact: true }).click();
      assert.equal(await page.locator('.skills-builtin button').innerText(), '安装全部内置 Skills', 'no status to wait for');
      await attempt(page);
      await page.locator('.skills-result-error').getByText('请在桌面版中使用 Skills 导入。').waitFor();
      if (what === 'the install button') await page.screenshot({ path: join(resultsDir, 'skills-browser.png') });
      await finish(opened);
    }
  });

  test('a chosen D:\\dl\\skills-main\\pdf\\SKILL.md imports D:\\dl\\skills-main; page drags light the zone', async () => {
    const opened = await openPage(scaled, {
      storage: RETURNING,
      before: (page) =>
        page.addInitScript(() => {
          const calls = [];
          window.__skillsCalls = calls;
          const own = {
            runtime: 'another-shell',
            readModelConfig: () => Promise.resolve({}),
            skillsStatus: () => Promise.resolve({ installed: false, count: 0 }),
            importSkills: (sourcePath) => {
              calls.push(sourcePath);
              return Promise.resolve({ ok: true, message: '已导入 1 个 Skills', imported: ['pdf'] });
            },
            getPathForFile: (file) => (file.name === 'SKILL.md' ? 'D:\\dl\\skills-main\\pdf\\SKILL.md' : `D:\\dropped\\${file.name}`),
          };
          // Everything else the shell asks of a bridge waits for ever.
          window.corvaneDesktop = new Proxy(own, {
            get: (target, key) =>
              key in target || typeof key !== 'string' || key === 'then'
                ? target[key]
                : key.startsWith('on')
                  ? () => () => undefined
                  : () => new Promise(() => undefined),
          });
        }),
    });
    const { page } = opened;
    await page.locator('.sidebar').waitFor();
    await page.getByRole('button', { name: 'Skills', exact: true }).click();
    await page.getByText('未安装', { exact: true }).waitFor();

    const input = page.locator('.skills-drop input[type=file]');
    await input.setInputFiles(join(folder, 'skills-main'));
    await page.getByText('已导入 1 个 Skills').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__skillsCalls), ['D:\\dl\\skills-main']);
    assert.equal(await input.evaluate((el) => el.value), '', 'the chooser is cleared');

    // A click on the zone opens the browser's chooser, not a native dialog.
    const chooser = page.waitForEvent('filechooser');
    await page.locator('.skills-drop').click();
    await chooser;

    // The page's own drag events light the zone; a drop imports the first file's path.
    const drop = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'notes.txt'));
      return dt;
    });
    const zone = page.locator('.skills-drop');
    await zone.dispatchEvent('dragenter', { dataTransfer: drop });
    await zone.locator('h2', { hasText: '松开即可导入' }).waitFor();
    await zone.dispatchEvent('drop', { dataTransfer: drop });
    await zone.locator('h2', { hasText: '拖入 GitHub 下载的 Skills 文件夹' }).waitFor();
    await page.waitForFunction(() => window.__skillsCalls.length === 2);
    assert.deepEqual(await page.evaluate(() => window.__skillsCalls), ['D:\\dl\\skills-main', 'D:\\dropped\\notes.txt']);
    await finish(opened);
  });
});
