// Fake answers and helpers shared by the install page and update dialog tests.
import { shellAnswers } from './harness.mjs';

export const RETURNING = { 'corvane-user-id': '0b7c4a8e-3f7e-4f5e-9d7e-5b8f1f0c2a11' };

export const status = (id, installed, version = '') => ({ id, installed, version, path: installed ? `D:\\T\\${id}` : '' });

/** Node.js and Git installed, VS Code, Claude Code and Codex not. */
export const DETECTED = [
  status('node', true, 'v22.12.0'),
  status('git', true, '2.47.1'),
  status('vscode', false),
  status('claude', false),
  status('codex', false),
];

export const installAnswers = (extra = {}) =>
  shellAnswers({
    detect_all: { value: DETECTED },
    detect_claude_desktop: { value: status('claude-desktop', false) },
    detect_claude_desktop_localization: { value: { localized: false, needsReapply: false, message: '' } },
    ...extra,
  });

/** A promise with its settle functions, for answers the test releases itself. */
export function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

export const callsOf = (page, cmd) =>
  page.evaluate((cmd) => window.__calls.filter((c) => c.cmd === cmd).map((c) => c.args ?? {}), cmd);

export const event = (page, name, payload) =>
  page.evaluate(([name, payload]) => window.__corvaneEvent(name, payload), [name, payload]);

export const gotoInstall = async (page) => {
  await page.getByRole('navigation', { name: '工作空间' }).getByRole('button', { name: '安装' }).click();
  await page.getByRole('heading', { name: '安装中心' }).waitFor();
};

export const card = (page, name) => page.locator('.tool-card', { has: page.getByRole('heading', { name }) });
