import { useRef } from 'react';
import { Activity, Info, Loader2, RefreshCw, ShieldCheck, Trash2, Undo2 } from 'lucide-react';
import { ConfirmDialog } from './ConfirmDialog';
import { categoryCounts, chosenItems, statusLine, statusWord, type ProxyMode } from './proxy_repair';
import { useProxyRepair } from './use_proxy_repair';
import './repair.css';
import { PathText } from '../../shared/PathText';

/** The repair screen: inspect proxy residue, clean the ticked findings, restore the last backup. */
export function RepairScreen() {
  const state = useProxyRepair();
  const { available, scan, selection, busy, error, outcome, backup, dialog } = state;
  const items = scan ? scan.items : [];
  const chosen = chosenItems(items, selection);
  const opener = useRef<HTMLButtonElement | null>(null);
  const cleanButton = useRef<HTMLButtonElement>(null);
  const restoreButton = useRef<HTMLButtonElement>(null);

  const open = (mode: ProxyMode) => {
    opener.current = mode === 'clean' ? cleanButton.current : restoreButton.current;
    state.openDialog(mode);
  };
  const close = () => {
    state.closeDialog();
    const back = opener.current;
    requestAnimationFrame(() => back?.focus());
  };

  const inspectLabel = busy === 'inspect' ? '正在检测…' : scan || outcome || error ? '重新检测' : '检测残留';
  const warnings = Array.isArray(scan?.warnings) ? scan.warnings : [];
  const line = statusLine(state);

  return (
    <section className="screen repair-screen">
      <header className="screen-head">
        <div>
          <h1>修复</h1>
          <p className="screen-lead">逐项检测代理残留，确认后清理；需要时可还原设置。</p>
        </div>
      </header>

      <div className="repair-toolbar">
        <button type="button" className="btn btn-primary" disabled={!available || !!busy} onClick={state.inspect}>
          <RefreshCw size={15} className={busy === 'inspect' ? 'spin' : ''} aria-hidden="true" />
          {inspectLabel}
        </button>
        <button
          type="button"
          ref={cleanButton}
          className="btn btn-ghost"
          disabled={!available || !!busy || chosen.length === 0}
          onClick={() => open('clean')}
        >
          <Trash2 size={15} aria-hidden="true" />
          {busy === 'clean' ? '正在清理…' : '一键清理'}
        </button>
        <button
          type="button"
          ref={restoreButton}
          className="btn btn-ghost"
          disabled={!available || !!busy || !backup}
          onClick={() => open('restore')}
        >
          <Undo2 size={15} aria-hidden="true" />
          {busy === 'restore' ? '正在还原…' : '一键还原'}
        </button>
      </div>

      {!available && (
        <div className="notice notice-error" role="alert">
          请安装支持新版代理修复的 Windows 桌面版；浏览器预览不能清理本机代理。
        </div>
      )}

      <div className="repair-safety">
        <ShieldCheck size={18} aria-hidden="true" />
        <p>
          <b>检测不修改设置；清理会改变网络连接</b>
          清理和还原默认请求管理员权限；Windows 询问时请选择“是”。仅处理勾选项目，先备份再执行。代理进程需主动勾选；系统服务、自启动项和软件配置目录只报告，不删除。关闭代理可能导致外网连接中断。
        </p>
      </div>

      <section className="panel repair-findings" aria-busy={busy ? true : undefined} aria-labelledby="repair-findings-title">
        <div className="repair-findings-head">
          <h2 id="repair-findings-title">
            <Activity size={16} aria-hidden="true" />
            代理残留明细
          </h2>
          <span className="repair-findings-count">
            {scan ? `${items.length} 项线索 · 已选 ${chosen.length} 项` : '等待检测'}
          </span>
        </div>
        <p className="repair-findings-note">
          代理开启不等于故障。逐条查看名称、PID、设置值或目录；“仅报告”的项目不会参与清理。敏感连接信息已隐藏。
        </p>
        {items.length > 0 && (
          <ul className="repair-chips" aria-label="类别">
            {categoryCounts(items).map(({ category, count }) => (
              <li key={category} className="repair-chip">
                {category} <b>{count}</b>
              </li>
            ))}
          </ul>
        )}
        {scan ? (
          <>
            <table className="repair-table">
              <thead>
                <tr>
                  <th scope="col">选择</th>
                  <th scope="col">类别 / 项目</th>
                  <th scope="col">值 / 详情</th>
                  <th scope="col">处置方式</th>
                </tr>
              </thead>
              <tbody>
                {items.map((item) => (
                  <tr key={item.id} className={item.canClean === true ? undefined : 'report-only'}>
                    <td>
                      <input
                        type="checkbox"
                        aria-label={`清理 ${item.name}`}
                        checked={item.canClean === true && selection.includes(item.id)}
                        disabled={item.canClean !== true || !!busy}
                        onChange={(e) => state.toggle(item.id, e.target.checked)}
                      />
                    </td>
                    <td>
                      <small className="repair-category">{item.category}</small>
                      <b className="repair-name">{item.name}</b>
                    </td>
                    <td className="repair-detail">
                      <PathText text={item.detail} />
                    </td>
                    <td>
                      <span className={`repair-handling${item.canClean === true ? ' can-clean' : ''}`}>
                        {item.canClean === true ? '可清理' : '仅报告'}
                      </span>
                      <small className="repair-handling-text">{item.handling}</small>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            {items.length === 0 && <p className="repair-none">未发现代理残留项目。</p>}
          </>
        ) : (
          <div className="repair-empty">
            <Activity size={26} aria-hidden="true" />
            <h3>{busy === 'inspect' ? '正在逐项检测…' : outcome ? '操作结果已记录' : '先检测，再选择需要清理的项目'}</h3>
            <p>
              {outcome
                ? '查看下方逐项结果，重新检测可确认当前状态。'
                : '包括系统代理、WinHTTP、代理环境变量、进程、Claude / Git 配置、自启动项和代理软件目录。'}
            </p>
          </div>
        )}
        {warnings.length > 0 && (
          <div className="notice repair-warnings" role="alert">
            部分项目未完成检测：{warnings.join('；')}。无法读取的项目不会清理。
          </div>
        )}
      </section>

      <div className={`repair-status${error ? ' is-error' : ''}`} role={error ? 'alert' : 'status'} aria-live="polite">
        {busy ? (
          <Loader2 size={16} className="spin" aria-hidden="true" />
        ) : error ? (
          <Info size={16} aria-hidden="true" />
        ) : (
          <ShieldCheck size={16} aria-hidden="true" />
        )}
        <span>{line}</span>
      </div>

      {outcome && (
        <section className="panel repair-results" aria-labelledby="repair-results-title">
          <h2 id="repair-results-title">{outcome.mode === 'restore' ? '还原结果' : '清理结果'}</h2>
          {outcome.message && <p>{outcome.message}</p>}
          <ul>
            {outcome.results.map((r, n) => (
              <li key={`${r?.id ?? ''}-${n}`}>
                <b>{r?.name}</b>
                <span className={`repair-state ${typeof r?.status === 'string' ? r.status : ''}`}>{statusWord(r?.status)}</span>
                <small>{r?.message}</small>
              </li>
            ))}
          </ul>
        </section>
      )}

      {backup && (
        <div className="repair-backup">
          <Undo2 size={16} aria-hidden="true" />
          <span>清理前设置已备份，可点击“一键还原”。进程不会自动重启；后续被改动的设置不会强行覆盖。</span>
        </div>
      )}

      {dialog && <ConfirmDialog mode={dialog} chosen={chosen} onCancel={close} onConfirm={state.confirm} />}
    </section>
  );
}
