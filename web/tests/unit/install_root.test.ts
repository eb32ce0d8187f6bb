import { describe, expect, it } from 'vitest';
import { chooseInstallRoot } from '../../src/main/shell/install_root';

type Step = unknown | Error;
const answer = (step: Step) => (step instanceof Error ? Promise.reject(step) : Promise.resolve(step));

function run(picked: Step, stored?: Step) {
  const calls: string[] = [];
  const roots: string[] = [];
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
  return chooseInstallRoot(bridge, (r) => roots.push(r)).then((result) => ({ result, calls, roots }));
}

describe('install-root chooser', () => {
  it.each([
    ['nothing chosen', null, undefined, false, ['pick'], []],
    ['an empty choice', '', undefined, false, ['pick'], []],
    ['the picker fails', new Error('x'), undefined, false, ['pick'], []],
    ['stored, with the stored path', 'D:\\T ', { ok: true, path: 'D:\\T' }, true, ['pick', 'set D:\\T '], ['D:\\T']],
    ['stored, no path in the answer', 'D:\\T', { ok: true }, true, ['pick', 'set D:\\T'], ['D:\\T']],
    ['refused answer', 'D:\\T', { ok: false, path: 'D:\\T' }, false, ['pick', 'set D:\\T'], []],
    ['no answer', 'D:\\T', null, false, ['pick', 'set D:\\T'], []],
    ['rejected write', 'D:\\T', new Error('无法创建安装目录：x'), false, ['pick', 'set D:\\T'], []],
  ])('%s', async (_name, picked, stored, result, calls, roots) => {
    expect(await run(picked, stored)).toEqual({ result, calls, roots });
  });

  it('gives false without the bridge', async () => {
    expect(await chooseInstallRoot(undefined, () => undefined)).toBe(false);
  });
});
