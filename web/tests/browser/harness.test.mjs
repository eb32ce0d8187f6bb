// The fake transport itself: answers in sequence, answers computed by the test, held answers.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, shellAnswers, startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const call = (page, cmd, args) =>
  page.evaluate(
    ([cmd, args]) =>
      window.webkit.messageHandlers.corvane
        .postMessage({ cmd, args })
        .then((value) => ({ value }), (e) => ({ error: String(e.message) })),
    [cmd, args],
  );

test('sequences, functions of the arguments and held answers', async () => {
  const seen = [];
  const { page, context } = await openPage(h, {
    fake: {
      answers: shellAnswers({
        // A command the page itself never calls, so the test alone takes the sequence.
        probe_sequence: { sequence: [{ value: 1 }, { error: 'E2' }, { value: 3 }] },
        install_tool: { value: 'fixed' },
        uninstall_tool: { pending: true },
      }),
      answer: (cmd, args, n) => {
        if (cmd !== 'install_tool') return undefined;
        seen.push([args.id, n]);
        return args.id === 'git' ? { error: `no ${args.id}` } : args.id === 'node' ? { value: { n } } : undefined;
      },
    },
  });
  assert.deepEqual(await call(page, 'probe_sequence'), { value: 1 });
  assert.deepEqual(await call(page, 'probe_sequence'), { error: 'E2' });
  assert.deepEqual(await call(page, 'probe_sequence'), { value: 3 });
  assert.deepEqual(await call(page, 'probe_sequence'), { value: 3 }, 'the last answer repeats');

  assert.deepEqual(await call(page, 'install_tool', { id: 'node' }), { value: { n: 0 } });
  assert.deepEqual(await call(page, 'install_tool', { id: 'git' }), { error: 'no git' });
  assert.deepEqual(await call(page, 'install_tool', { id: 'vscode' }), { value: 'fixed' }, 'undefined falls back');
  assert.deepEqual(seen, [['node', 0], ['git', 1], ['vscode', 2]]);
  assert.deepEqual(await call(page, 'unknown_command'), { value: null });

  const held = call(page, 'uninstall_tool', { id: 'git' });
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'uninstall_tool'));
  await page.evaluate(() => window.__resolve('uninstall_tool', { ok: true }));
  assert.deepEqual(await held, { value: { ok: true } });
  await context.close();
});

test("a request of a page from a test that has ended is never counted, nor held", async () => {
  const stub = h.server.stub;
  const fetchFrom = (page) =>
    page.evaluate(() => fetch('https://update.corvane.com/corvane-api/probe-page').then((r) => r.status, (e) => String(e)));
  stub.answer('GET', '/probe-page', { json: { ok: true } });
  const { page: earlier } = await openPage(h);
  assert.equal(await fetchFrom(earlier), 200);
  assert.equal(stub.requestsTo('GET', '/probe-page').length, 1);

  // The next test begins: its answer holds, and the earlier page (left open, or with a request on
  // its way) asks again.
  stub.reset();
  stub.answer('GET', '/probe-page', { hold: true });
  assert.equal(await fetchFrom(earlier), 410, 'answered at once, not held');
  assert.equal(stub.requestsTo('GET', '/probe-page').length, 0);
  await earlier.close();

  const { page: current } = await openPage(h);
  const waiting = fetchFrom(current);
  const until = Date.now() + 10000;
  while (stub.requestsTo('GET', '/probe-page').length === 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  assert.equal(stub.requestsTo('GET', '/probe-page').length, 1, "the current page's request counts");
  stub.release();
  assert.equal(await waiting, 200);
  await current.close();
  stub.reset();
});
