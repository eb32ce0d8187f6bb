import { useMemo, useRef } from 'react';
import { Check, CloudDownload, FolderOpen, PackageOpen } from 'lucide-react';
import { desktop } from '../../shared/bridge';
import { desktopTransport } from '../../shared/transport';
import { BUILTIN_SKILL_COUNT } from './skills_rules';
import { useSkills, type Listen, type SkillsBridge } from './use_skills';
import './skills.css';
import { PathText } from '../../shared/PathText';

function defaultListen(): Listen | null {
  const transport = typeof window === 'undefined' ? null : desktopTransport(window);
  return transport ? (event, callback) => transport.listen(event, callback) : null;
}

/**
 * Claude Code skills: the built-in set in one click, or a folder chosen or dropped on the zone.
 * `bridge` and `listen` default to the page's own.
 */
export function SkillsScreen({ bridge, listen }: { bridge?: SkillsBridge; listen?: Listen | null }) {
  const pageBridge = bridge ?? desktop();
  const pageListen = useMemo(() => (listen === undefined ? defaultListen() : listen), [listen]);
  const s = useSkills(pageBridge, pageListen);
  const input = useRef<HTMLInputElement | null>(null);
  const { status } = s;

  const activate = () => {
    if (s.inShell) s.chooseNative();
    else input.current?.click();
  };

  const builtinLabel = s.checking ? '正在检查…' : s.busy ? '正在安装…' : status.installed ? '已安装' : '安装全部内置 Skills';

  return (
    <section className="screen skills-screen">
      <header className="screen-head">
        <h1>Skills</h1>
      </header>

      <div className={`panel skills-builtin${status.installed ? ' skills-builtin-installed' : ''}`}>
        <div className="skills-builtin-count">
          <strong>{BUILTIN_SKILL_COUNT}</strong>
          {!s.checking && (
            <span className="skills-builtin-state">
              {status.installed ? (
                <>
                  <Check size={14} aria-hidden="true" />
                  {`已安装 ${status.count} 个`}
                </>
              ) : (
                '未安装'
              )}
            </span>
          )}
        </div>
        <div className="skills-builtin-text">
          <h2>安装内置 Skills</h2>
          <p>一键安装 17 个常用技能。</p>
        </div>
        <div className="skills-builtin-action">
          <button
            type="button"
            className="btn"
            disabled={s.busy || s.checking || status.installed}
            onClick={s.installBuiltin}
          >
            {builtinLabel}
          </button>
          <span className="skills-source">
            <CloudDownload size={13} aria-hidden="true" />
            从服务器下载
          </span>
        </div>
      </div>

      <div className="skills-divider" role="separator">
        <span>或</span>
      </div>

      <div
        ref={s.zoneRef}
        className={`skills-drop${s.dragging ? ' skills-drop-dragging' : ''}${s.busy ? ' skills-drop-busy' : ''}`}
        role="button"
        tabIndex={0}
        aria-busy={s.busy}
        onClick={activate}
        onKeyDown={(e) => {
          if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
          e.preventDefault();
          s.chooseNative();
        }}
        onDragEnter={(e) => {
          e.preventDefault();
          if (!s.inShell) s.setDragging(true);
        }}
        onDragOver={(e) => {
          e.preventDefault();
          if (!s.inShell) s.setDragging(true);
        }}
        onDragLeave={(e) => {
          if (s.inShell) return;
          // Moving onto a child is no leave.
          if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return;
          s.setDragging(false);
        }}
        onDrop={(e) => {
          e.preventDefault();
          if (s.inShell) return;
          s.setDragging(false);
          s.importDroppedFile(e.dataTransfer?.files?.[0]);
        }}
      >
        <PackageOpen size={30} aria-hidden="true" className="skills-drop-icon" />
        <h2>{s.dragging ? '松开即可导入' : '拖入 GitHub 下载的 Skills 文件夹'}</h2>
        <p>自动查找文件夹中的全部 SKILL.md</p>
        <button
          type="button"
          className="btn btn-ghost"
          disabled={s.busy}
          onClick={(e) => {
            e.stopPropagation();
            activate();
          }}
        >
          <FolderOpen size={15} aria-hidden="true" />
          {s.busy ? '正在导入…' : '选择文件夹'}
        </button>
        <small>支持单个 Skill 文件夹，也支持包含多个 Skills 的总文件夹</small>
        <input
          ref={(el) => {
            input.current = el;
            // React knows no folder-chooser attribute; set it on the element itself.
            if (el) el.setAttribute('webkitdirectory', '');
          }}
          type="file"
          hidden
          onClick={(e) => e.stopPropagation()}
          onChange={(e) => {
            const file = e.currentTarget.files?.[0];
            e.currentTarget.value = '';
            s.importChosenFile(file);
          }}
        />
      </div>

      {s.result && (
        <div className={`panel skills-result ${s.result.ok ? 'skills-result-ok' : 'skills-result-error'}`} role="status">
          <strong>{s.result.message}</strong>
          {s.result.target && (
            <p className="skills-result-target">
              <PathText text={`已写入：${s.result.target}`} />
            </p>
          )}
          {s.result.imported && s.result.imported.length > 0 && (
            <ul className="skills-tags">
              {s.result.imported.map((name) => (
                <li key={name}>{name}</li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
