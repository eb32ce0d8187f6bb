import { describe, expect, it } from 'vitest';
import { act } from 'react';
import { reactMount } from './react_mount';
import { DESKTOP_RUNTIME } from '../../src/shared/bridge';
import type { EventCallback } from '../../src/shared/transport';
import { SkillsScreen } from '../../src/main/skills/SkillsScreen';
import { chosenFolder, readImportAnswer, withinZone } from '../../src/main/skills/skills_rules';
import type { Listen } from '../../src/main/skills/use_skills';

describe('the folder a browser chooser picked', () => {
  it.each([
    ['D:\\dl\\skills-main\\pdf\\SKILL.md', 'skills-main/pdf/SKILL.md', 'D:\\dl\\skills-main'],
    ['D:/dl/skills-main/pdf/SKILL.md', 'skills-main/pdf/SKILL.md', 'D:\\dl\\skills-main'],
    ['D:\\one\\SKILL.md', 'one/SKILL.md', 'D:\\one'],
    // No relative path: the name stands for it, and the file itself is what was chosen.
    ['D:\\one\\SKILL.md', 'SKILL.md', 'D:\\one\\SKILL.md'],
    // Only a name to go by: the place is unknown, the chosen folder's name is all there is.
    ['SKILL.md', 'skills-main/pdf/SKILL.md', 'skills-main'],
  ])('%s chosen as %s is %s', (full, relative, folder) => {
    expect(chosenFolder(full, relative)).toBe(folder);
  });
});

describe('a native drop on the zone', () => {
  const zone = { left: 100.5, top: 40.25, right: 300.5, bottom: 140.25 };
  it.each([
    ['the middle', { x: 200 * 1.5, y: 90 * 1.5 }, 1.5, true],
    ['the top-left corner', { x: 100.5 * 1.5, y: 40.25 * 1.5 }, 1.5, true],
    ['the bottom-right corner', { x: 300.5 * 1.5, y: 140.25 * 1.5 }, 1.5, true],
    ['one pixel left', { x: 99.5 * 1.5, y: 90 * 1.5 }, 1.5, false],
    ['one pixel below', { x: 200 * 1.5, y: 141.25 * 1.5 }, 1.5, false],
    ['a physical position inside only before the division', { x: 160, y: 50 }, 1.5, false],
    ['no ratio counts as 1', { x: 290, y: 130 }, undefined, true],
    ['a zero ratio counts as 1', { x: 290, y: 130 }, 0, true],
  ])('%s', (_what, position, ratio, inside) => {
    expect(withinZone(position, zone, ratio)).toBe(inside);
  });
  it('no position or no zone is never inside', () => {
    expect(withinZone(null, zone, 1)).toBe(false);
    expect(withinZone({ x: 1, y: 1 }, null, 1)).toBe(false);
  });
});

it('an import answer keeps the names and the target it has, and a missing ok is a failure', () => {
  expect(readImportAnswer({ ok: true, message: 'm', target: 'T', imported: ['a', 3, 'b'] })).toEqual({
    ok: true,
    message: 'm',
    target: 'T',
    imported: ['a', 'b'],
  });
  expect(readImportAnswer({ message: 'x' })).toEqual({ ok: false, message: 'x' });
  expect(readImportAnswer(null)).toEqual({ ok: false, message: '' });
});

describe('the shell drop subscription', () => {
  const mount = reactMount();

  const shellBridge = (imports: unknown[]) => ({
    runtime: DESKTOP_RUNTIME,
    skillsStatus: async () => ({ installed: false, count: 0 }),
    importSkills: async (path?: string | null) => {
      imports.push(path);
      return { ok: true, message: 'ok' };
    },
  });

  it('a failed registration says drops are off', async () => {
    const listen: Listen = () => Promise.reject('事件通道不可用');
    await act(async () => mount.root.render(<SkillsScreen bridge={shellBridge([])} listen={listen} />));
    expect(mount.host.querySelector('.skills-result-error strong')?.textContent).toBe('无法启用文件夹拖入：事件通道不可用');
  });

  it('a registration that fails after the screen closed shows nothing', async () => {
    let fail!: (e: unknown) => void;
    const listen: Listen = () => new Promise((_, reject) => (fail = reject));
    await act(async () => mount.root.render(<SkillsScreen bridge={shellBridge([])} listen={listen} />));
    await act(async () => mount.root.render(<div className="elsewhere" />));
    await act(async () => fail(new Error('late')));
    expect(mount.host.textContent).toBe('');
  });

  it('leaving before the registration completes ends it once it does; no event is taken', async () => {
    let complete!: () => void;
    let callback: EventCallback | null = null;
    let ended = 0;
    const listen: Listen = (event, cb) =>
      new Promise((resolve) => {
        expect(event).toBe('corvane://drag-drop');
        complete = () => {
          callback = cb;
          resolve(() => {
            ended++;
            callback = null;
          });
        };
      });
    const imports: unknown[] = [];
    await act(async () => mount.root.render(<SkillsScreen bridge={shellBridge(imports)} listen={listen} />));
    await act(async () => mount.root.render(<div />));
    expect(ended).toBe(0);
    await act(async () => complete());
    expect(ended).toBe(1);
    expect(callback).toBeNull();
  });

  it('a bridge of another kind never registers', async () => {
    let asked = 0;
    const listen: Listen = async () => {
      asked++;
      return () => undefined;
    };
    await act(async () => mount.root.render(<SkillsScreen bridge={{ ...shellBridge([]), runtime: 'other' }} listen={listen} />));
    expect(asked).toBe(0);
  });
});
