import { useCallback, useEffect, useRef, useState } from 'react';
import type { CorvaneDesktop } from '../../shared/bridge';
import { failureText } from '../../shared/failure';

export type VscodeBusy = 'install' | 'uninstall' | null;

export interface VscodeExtensionState {
  busy: VscodeBusy;
  status: string;
  install: () => Promise<void>;
  uninstall: () => Promise<void>;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** What the answer says, else its error output, else the fallback (its `ok` is not judged). */
function answerText(answer: unknown, fallback: string): string {
  const a = (answer ?? {}) as { message?: unknown; stderr?: unknown };
  return text(a.message) || text(a.stderr) || fallback;
}

/** The Claude Code extension of VS Code: configure and remove, with the back end's progress. */
export function useVscodeExtension(bridge: CorvaneDesktop | undefined): VscodeExtensionState {
  const [busy, setBusy] = useState<VscodeBusy>(null);
  const [status, setStatus] = useState('点击配置开始检测');
  const running = useRef(false);

  useEffect(() => {
    if (!bridge) return;
    return bridge.onClaudeVscodeProgress((payload: unknown) => {
      setStatus(text((payload as { message?: unknown } | null)?.message) || '正在处理 Claude Code VS Code 扩展…');
    });
  }, [bridge]);

  const runOne = useCallback(
    async (kind: 'install' | 'uninstall') => {
      if (!bridge || running.current) return;
      if (kind === 'uninstall' && !window.confirm('确定卸载当前 VS Code 中的 Claude Code 扩展吗？')) return;
      running.current = true;
      setBusy(kind);
      try {
        if (kind === 'install') {
          setStatus('正在检测 VS Code 和 Claude Code 扩展…');
          setStatus(answerText(await bridge.installClaudeVscodeExtension(), '安装成功'));
        } else {
          setStatus('正在检测已安装的 Claude Code 扩展…');
          setStatus(answerText(await bridge.uninstallClaudeVscodeExtension(), 'Claude Code VS Code 扩展已卸载'));
        }
      } catch (err) {
        // The failure's own text (a failed download says why); only an empty one falls back
        // to the likely cause.
        setStatus(
          kind === 'install'
            ? `VS Code 扩展安装失败：${failureText(err, '请先安装 VS Code')}`
            : `VS Code 扩展卸载失败：${failureText(err, '请关闭 VS Code 后重试')}`,
        );
      } finally {
        running.current = false;
        setBusy(null);
      }
    },
    [bridge],
  );

  const install = useCallback(() => runOne('install'), [runOne]);
  const uninstall = useCallback(() => runOne('uninstall'), [runOne]);
  return { busy, status, install, uninstall };
}
