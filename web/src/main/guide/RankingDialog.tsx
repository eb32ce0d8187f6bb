import { ArrowUpRight, X } from 'lucide-react';
import { desktop } from '../../shared/bridge';
import { LEADERBOARD_URL } from '../../shared/hosts';
import { DEEPSEEK_SPOTLIGHT, RANKING, rankFamily, twoDigits, type RankRow } from './guide_data';
import { GuideModal } from './GuideModal';

const TITLE = '全球模型能力 Top 30';

/** The leaderboard in the system browser, or a new tab without opener in a plain browser. */
function openLeaderboard() {
  const bridge = desktop();
  if (bridge) bridge.openExternal(LEADERBOARD_URL).catch(() => undefined);
  else window.open(LEADERBOARD_URL, '_blank', 'noopener,noreferrer');
}

function Row({ row }: { row: RankRow }) {
  const family = rankFamily(row.model);
  return (
    <li className={`rank-row${family ? ` family-${family}` : ''}`} data-family={family ?? undefined}>
      <span className="rank-number">{twoDigits(row.rank)}</span>
      <span className="rank-model">
        <b>{row.model}</b>
        <small>{row.maker}</small>
      </span>
      <span className="rank-score">
        <b>{row.score}</b>
        <small>能力分</small>
      </span>
    </li>
  );
}

export function RankingDialog({ onClose }: { onClose: () => void }) {
  return (
    <GuideModal title={TITLE} className="ranking" onClose={onClose}>
      <header className="guide-modal-head">
        <div>
          <span className="kicker">ARTIFICIAL ANALYSIS</span>
          <h2>{TITLE}</h2>
          <p className="guide-modal-line">独立综合测评快照 · 更新于 2026-09-15</p>
        </div>
        <button type="button" className="modal-close" aria-label="关闭模型排行" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </header>
      <div className="rank-summary">
        <p>
          <b>怎么看？</b>能力分越高，综合表现通常越强；不同推理档位会分别参与排名。
        </p>
        <span className="rank-legend family-claude">Claude</span>
        <span className="rank-legend family-deepseek">DeepSeek</span>
      </div>
      <div className="rank-scroll">
        <div className="rank-heads" aria-hidden="true">
          <span>名次</span>
          <span>模型 / 厂商</span>
          <span>分数</span>
        </div>
        <ol className="rank-list" aria-label={TITLE}>
          {RANKING.map((r) => (
            <Row key={r.rank} row={r} />
          ))}
        </ol>
        <section className="rank-spotlight" aria-label="DeepSeek 重点位置">
          <h3>DeepSeek 重点位置</h3>
          <p>当前未进入前 30，因此单独列出真实名次</p>
          <ol className="rank-list">
            {DEEPSEEK_SPOTLIGHT.map((r) => (
              <Row key={r.rank} row={r} />
            ))}
          </ol>
        </section>
      </div>
      <footer className="guide-modal-foot rank-foot">
        <p>这是综合能力榜，不等于你的具体编程体验；价格、速度和任务类型也要一起考虑。</p>
        <button type="button" className="btn btn-ghost" onClick={openLeaderboard}>
          查看原始榜单
          <ArrowUpRight size={15} aria-hidden="true" />
        </button>
        <button type="button" className="btn btn-primary" onClick={onClose}>
          关闭
        </button>
      </footer>
    </GuideModal>
  );
}
