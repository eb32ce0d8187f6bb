import { describe, expect, it } from 'vitest';
import { chooseInstallRoot } from '../../src/main/shell/install_root';

type Step = unknown | Error;
const answer = (step: Step) => (step instanceof Error ? Promise.reject(step) : Promise.resolve(step));

function run(picked: Step, stored?: Step) {
  const calls: string[] = [];
  const roots: string[] = [];
  const told: unknown[] = [];
  const bridge = {
    selectInstallRoot: () => {
      calls.push('pick');
      return answer(picked) as Promise<string | null>;
    },
    setInstallRoot: (path: string) => {
      calls.push(`set ${path}`);
      // Answers the back end never gives are fed too: the chooser must not trust the shape.
      return answer(stored) as Promise<never>;
    },
  };
  return chooseInstallRoot(
    bridge,
    (r) => roots.push(r),
    (reason) => told.push(reason),
  ).then((result) => ({ result, calls, roots, told }));
}

describe('install-root chooser', () => {
  // The back end's refusals reach the page (the chooser's caller shows them); nothing else is told.
  const notOurs = '所选目录中已有其他文件（notes.txt），请选择空目录或新目录';
  it.each([
    ['nothing chosen', null, undefined, false, ['pick'], [], []],
    ['an empty choice', '', undefined, false, ['pick'], [], []],
    ['the picker fails', new Error('x'), undefined, false, ['pick'], [], []],
    ['stored, with the stored path', 'D:\\T ', { ok: true, path: 'D:\\T' }, true, ['pick', 'set D:\\T '], ['D:\\T'], []],
    ['stored, no path in the answer', 'D:\\T', { ok: true }, true, ['pick', 'set D:\\T'], ['D:\\T'], []],
    ['refused answer', 'D:\\T', { ok: false, path: 'D:\\T' }, false, ['pick', 'set D:\\T'], [], []],
    ['no answer', 'D:\\T', null, false, ['pick', 'set D:\\T'], [], []],
    ['rejected write', 'D:\\T', new Error('无法创建安装目录：x'), false, ['pick', 'set D:\\T'], [], [new Error('无法创建安装目录：x')]],
    ['another program\'s folder', 'D:\\Docs', new Error(notOurs), false, ['pick', 'set D:\\Docs'], [], [new Error(notOurs)]],
  ])('%s', async (_name, picked, stored, result, calls, roots, told) => {
    expect(await run(picked, stored)).toEqual({ result, calls, roots, told });
  });

  it('gives false without the bridge', async () => {
    expect(await chooseInstallRoot(undefined, () => undefined)).toBe(false);
  });
});
