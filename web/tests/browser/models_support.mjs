// A fake back end for the models and home screens: the model configuration file in this
// process (read and saved as the real commands do), each command's calls recorded, and answers
// a test gives per command (a value, {error}, or a function of the arguments and call number).
import assert from 'node:assert/strict';
import { openPage, shellAnswers } from './harness.mjs';

export const RETURNING = { 'corvane-user-id': '0b7c4a8e-3f7e-4f5e-9d7e-5b8f1f0c2a11' };

export function fakeBackend(answers = {}, file = {}) {
  const state = { file: structuredClone(file), saves: [], calls: [] };
  const answer = (cmd, args, n) => {
    state.calls.push({ cmd, args });
    if (cmd === 'read_model_config') return { value: state.file };
    if (cmd === 'save_model_config' && !(cmd in answers)) {
      state.saves.push(args.snapshot);
      state.file = args.snapshot;
      return { value: { ok: true, message: '已保存' } };
    }
    const a = answers[cmd];
    if (typeof a === 'function') return a(args, n, state);
    if (a && !('error' in a) && !('pending' in a) && !('value' in a)) return { value: a };
    return a;
  };
  return { state, fake: { answers: shellAnswers(), answer }, callsOf: (cmd) => state.calls.filter((c) => c.cmd === cmd) };
}

/** Opens the page on a screen: `dashboard` (the start page) or `models`. */
export async function openScreen(h, backend, { storage = {}, screen = 'models', before } = {}) {
  const opened = await openPage(h, { fake: backend.fake, storage: { ...RETURNING, ...storage }, before });
  const { page } = opened;
  await page.locator('.sidebar').waitFor();
  if (screen === 'models') {
    await page.getByRole('button', { name: '模型', exact: true }).click();
    await page.getByText('正在读取本地配置…').waitFor({ state: 'detached' });
  }
  return opened;
}

/** No provider mirror in local storage holds a key. */
export async function assertNoKeysStored(page) {
  const stored = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
  for (const [key, value] of Object.entries(stored)) {
    if (!/^(claude-|cc-switch-)/.test(key)) continue;
    assert.ok(!/"(apiKey|authToken)"/.test(value), `${key} holds a key: ${value}`);
  }
}

export const storedJson = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), key);

/** Answers every confirm() with the given answers in turn (true when they run out), recording the questions. */
export function answerConfirms(page, answers = []) {
  const questions = [];
  page.on('dialog', (d) => {
    questions.push(d.message());
    const yes = answers.length ? answers.shift() : true;
    (yes ? d.accept() : d.dismiss()).catch(() => undefined);
  });
  return questions;
}

export const cardOf = (page, name) => page.getByRole('list', { name: '供应商列表' }).getByRole('listitem').filter({ hasText: name });

export async function until(what, fn, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
