import { Trash2 } from 'lucide-react';
import type { InstallRequest } from './guide_data';
import './guide.css';

export const DELETE_REQUEST_QUESTION = '删除首页的安装需求记录？不会卸载软件或删除模型配置。';

/** The home screen's note of what the user asked to have installed. */
export function InstallRequestCard({ request, onDelete }: { request: Partial<InstallRequest>; onDelete: () => void }) {
  return (
    <section className="panel install-request-card" aria-label="安装需求">
      <div>
        <span className="kicker">安装需求</span>
        <h2>{request.interfaceName}</h2>
        <p>
          模型选择：<b>{request.modelName}</b>
        </p>
        <p className="install-request-note">此处仅记录需求，不代表已经安装或配置完成。</p>
      </div>
      <button
        type="button"
        className="btn btn-ghost"
        onClick={() => {
          if (window.confirm(DELETE_REQUEST_QUESTION)) onDelete();
        }}
      >
        <Trash2 size={15} aria-hidden="true" />
        删除需求
      </button>
    </section>
  );
}
