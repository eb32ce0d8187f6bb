import { X } from 'lucide-react';
import { PRICE_GROUPS } from './guide_data';
import { GuideModal } from './GuideModal';

const TITLE = '不用看懂 Token，也能选模型';

const NOTES: [string, string][] = [
  ['怎么理解：', '输入是你发给 AI 的文字、代码和文件，输出是 AI 生成的回答；表格价格都是每 100 万 tokens。'],
  ['* 常见任务示例：', '约 10 万 tokens 输入 + 2 万 tokens 输出，只用于帮助比较，实际费用取决于对话和文件长度。'],
  ['DeepSeek 当前提示：', '官方公告显示，V4.1 Pro 发布前，deepseek-v4-pro 暂时转到 V4.1 Flash，并按 Flash 价格计费；非高峰时段还可能更便宜。'],
  ['Claude 价格：', '来自当前中转站页面，实际扣费请以中转站最新价格为准。'],
];

export function PriceGuideDialog({ onClose }: { onClose: () => void }) {
  return (
    <GuideModal title={TITLE} className="price-guide" onClose={onClose}>
      <header className="guide-modal-head">
        <div>
          <span className="kicker">新手价格说明</span>
          <h2>{TITLE}</h2>
        </div>
        <button type="button" className="modal-close" aria-label="关闭价格说明" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </header>
      <div className="price-conclusion">
        <strong>先看结论</strong>
        <span>
          想省钱：<b>DeepSeek Flash</b>
        </span>
        <span>
          想要均衡：<b>Claude Sonnet</b>
        </span>
        <span>
          复杂任务：<b>Claude Opus</b>
        </span>
      </div>
      {PRICE_GROUPS.map((group) => (
        <section key={group.name} className={`price-group tone-${group.family}`} aria-label={group.name}>
          <div className="price-group-head">
            <h3>{group.name}</h3>
            <span className="price-group-note">{group.note}</span>
            <span className="price-tag">输出通常更贵</span>
          </div>
          <table className="price-table">
            <thead>
              <tr>
                <th>模型</th>
                <th>输入价</th>
                <th>输出价</th>
                <th>常见任务*</th>
              </tr>
            </thead>
            <tbody>
              {group.rows.map((r) => (
                <tr key={r.model}>
                  <td>
                    <b>{r.model}</b>
                    <small>{r.fit}</small>
                  </td>
                  <td>{r.input}</td>
                  <td>{r.output}</td>
                  <td>{r.task}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
      <ul className="price-notes">
        {NOTES.map(([head, text]) => (
          <li key={head}>
            <b>{head}</b>
            {text}
          </li>
        ))}
      </ul>
      <footer className="guide-modal-foot">
        <button type="button" className="btn btn-primary" onClick={onClose}>
          我知道了
        </button>
      </footer>
    </GuideModal>
  );
}
