import { useRef } from 'react';
import { useModalKeys } from '../../shared/modal_focus';
import type { ProxyItem } from '../../shared/answers';
import type { ProxyMode } from './proxy_repair';

interface Props {
  mode: ProxyMode;
  chosen: ProxyItem[];
  onCancel: () => void;
  onConfirm: () => void;
}

/** The confirmation before a clean-up or restore; the keyboard stays among its buttons. */
export function ConfirmDialog({ mode, chosen, onCancel, onConfirm }: Props) {
  const dialog = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useModalKeys(dialog, onCancel, { initialFocus: () => cancel.current });

  const clean = mode === 'clean';
  return (
    <div className="modal-backdrop repair-backdrop">
      <div
        ref={dialog}
        className="repair-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="repair-dialog-title"
        aria-describedby="repair-dialog-text"
        tabIndex={-1}
      >
        <h2 id="repair-dialog-title">{clean ? '确认清理代理残留？' : '还原上次清理前的设置？'}</h2>
        <p id="repair-dialog-text">
          {clean
            ? '将使用管理员权限，先保存备份再处理下列勾选项目。若弹出 Windows 授权窗口，请选择“是”。关闭代理可能中断外网、正在下载的任务或当前连接，请确认这些代理不再需要。'
            : '恢复备份中的代理设置，可能重新启用代理。已被其他程序修改的设置会跳过，已关闭的代理软件需手动重新打开。'}
        </p>
        {clean && (
          <ul className="repair-dialog-items">
            {chosen.map((item) => (
              <li key={item.id}>
                <b>{item.name}</b>
                <small>{item.handling}</small>
              </li>
            ))}
          </ul>
        )}
        <p className="repair-dialog-note">不删除软件配置目录、订阅、模型/API Key、登录数据或聊天记录；不处理安全软件与系统服务。</p>
        <div className="repair-dialog-actions">
          <button type="button" ref={cancel} className="btn btn-ghost" onClick={onCancel}>
            取消
          </button>
          <button type="button" className="btn btn-primary" onClick={onConfirm}>
            {clean ? '确认清理' : '确认还原'}
          </button>
        </div>
      </div>
    </div>
  );
}
