import { useEffect, useRef, useState } from 'react';
import { CheckCircle2, Download, RefreshCw, X } from 'lucide-react';
import { desktop } from '../../shared/bridge';
import { failureText } from '../../shared/failure';
import { focusablesIn, useModalKeys } from '../../shared/modal_focus';
import type { UpdateManifest } from './update_check';
import './update_dialog.css';

type Phase = 'ready' | 'downloading' | 'complete' | 'error';

interface UpdateProgress {
  percent?: number;
  downloaded?: number;
  total?: number;
}

/** The update mode that the back end's update check names for an update through our own (NSIS) installer. */
export const INSTALLER_UPDATE_MODE = 'nsis-silent-installer';

export function updateModeSentence(mode: unknown): string {
  if (mode === 'differential') return '差分更新：只下载变化的部分；如果差分不可用，会自动回退完整包。';
  if (mode === INSTALLER_UPDATE_MODE) return '轻量更新：只下载几 MB 的安装程序，后台自动安装完成后会重新打开 Corvane。';
  return '开发模式预览：正式安装版会使用轻量更新。';
}

const number = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** Bytes as megabytes with one decimal. */
export const megabytes = (bytes: unknown): string => (number(bytes) / 1024 / 1024).toFixed(1);

/** The program's own update: shows the manifest, downloads it and hands over to the installer. */
export function UpdateDialog({ manifest, onClose }: { manifest: UpdateManifest; onClose: () => void }) {
  const bridge = desktop();
  const upToDate = !!manifest.upToDate;
  const [phase, setPhase] = useState<Phase>('ready');
  const [progress, setProgress] = useState<UpdateProgress>({ percent: 0, downloaded: 0, total: 0 });
  const [errorText, setErrorText] = useState('');

  useEffect(() => {
    if (!bridge) return;
    return bridge.onUpdateProgress((payload: unknown) => {
      setProgress(payload && typeof payload === 'object' ? (payload as UpdateProgress) : {});
    });
  }, [bridge]);

  const start = () => {
    if (!bridge) return;
    setPhase('downloading');
    setErrorText('');
    Promise.resolve()
      .then(() => bridge.downloadUpdate(manifest))
      .then(
        (answer) => {
          const a = answer as { ok?: unknown; message?: unknown } | null;
          if (a && a.ok === true) {
            setPhase('complete');
            return;
          }
          setErrorText(a && typeof a.message === 'string' && a.message ? a.message : '更新失败');
          setPhase('error');
        },
        (err) => {
          setErrorText(`更新启动失败：${failureText(err, '未知错误')}`);
          setPhase('error');
        },
      );
  };

  const downloading = phase === 'downloading';
  const complete = phase === 'complete';

  // The keyboard stays in the dialog; Escape closes it as "稍后再说" does, except while a
  // download runs (the dialog cannot be closed then).
  const dialog = useRef<HTMLDivElement>(null);
  useModalKeys(dialog, downloading ? null : onClose);
  useEffect(() => {
    // The focused button may be gone or disabled with the phase (the download button and the
    // close button once a download runs): the dialog itself keeps the focus then, rather than
    // the page behind it.
    const root = dialog.current;
    if (root && !focusablesIn(root).includes(document.activeElement as HTMLElement)) root.focus();
  }, [phase]);
  const percent = number(progress.percent);
  const title = upToDate ? '已经是最新版本' : downloading ? '正在下载更新' : complete ? '后台安装已启动' : '发现新版本';

  return (
    <div className="modal-backdrop update-backdrop">
      <div ref={dialog} className="update-modal" role="dialog" aria-modal="true" aria-label={title} tabIndex={-1}>
        <button type="button" className="modal-close" aria-label="关闭" disabled={downloading} onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
        <div className="update-hero-icon" aria-hidden="true">
          {complete || upToDate ? <CheckCircle2 size={34} /> : <RefreshCw size={34} />}
        </div>
        <h2>{title}</h2>
        <p className="update-notes">{manifest.notes || '包含功能改进与问题修复。'}</p>
        {upToDate ? (
          <p className="update-current-version">
            Corvane <b>v{manifest.version || manifest.currentVersion}</b>
          </p>
        ) : (
          <p className="update-mode">{updateModeSentence(manifest.updateMode)}</p>
        )}
        {!upToDate && typeof manifest.otherCopyNotice === 'string' && manifest.otherCopyNotice && (
          <p className="update-other-copy" role="note">
            {manifest.otherCopyNotice}
          </p>
        )}
        <p className="version-compare">
          <span>
            当前版本 <b>v{manifest.currentVersion || '未知'}</b>
          </span>
          <span aria-hidden="true">→</span>
          <span>
            最新版本 <b>v{manifest.version}</b>
          </span>
        </p>
        {downloading && (
          <div className="download-progress">
            <div className="progress-meta">
              <b>{percent}%</b>
              <span>
                已下载 {megabytes(progress.downloaded)} MB
                {number(progress.total) !== 0 && ` / ${megabytes(progress.total)} MB`}
              </span>
            </div>
            <div className="progress-track">
              <span style={{ width: `${Math.max(0, Math.min(100, percent))}%` }} />
            </div>
            <p>下载完成后会启动独立更新程序，Corvane 退出、安装完成后自动重新打开。</p>
          </div>
        )}
        {errorText && (
          <div className="update-error" role="alert">
            {errorText}
          </div>
        )}
        {phase === 'ready' && !upToDate && (
          <button type="button" className="primary update-action" disabled={!bridge} onClick={start}>
            <Download size={16} aria-hidden="true" />
            {bridge ? '下载并后台升级' : '请在桌面版中更新'}
          </button>
        )}
        {phase === 'error' && !upToDate && (
          <button type="button" className="primary update-action" onClick={start}>
            <Download size={16} aria-hidden="true" />
            重试更新
          </button>
        )}
        {complete && <p className="update-complete">更新已开始后台安装，Corvane 会自动重新打开。</p>}
        {!downloading && !complete && (
          <button type="button" className="text-btn update-later" onClick={onClose}>
            {upToDate ? '知道了' : '稍后再说'}
          </button>
        )}
      </div>
    </div>
  );
}
