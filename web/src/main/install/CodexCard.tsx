import { ArrowUpRight } from 'lucide-react';
import { desktop } from '../../shared/bridge';
import { CODEX_PRODUCT_CODE, CODEX_SHOP_URL } from '../../shared/hosts';
import openaiMark from '../assets/openai-mark.png';

/** Opens the maker's shop page: in the system browser, or a new tab in a plain browser. */
export function openCodexShop(): void {
  const bridge = desktop();
  if (bridge) {
    void Promise.resolve()
      .then(() => bridge.openExternal(CODEX_SHOP_URL))
      .catch(() => undefined);
  } else {
    window.open(CODEX_SHOP_URL, '_blank', 'noopener,noreferrer');
  }
}

export function CodexCard() {
  return (
    <article className="codex-card">
      <img className="codex-mark" src={openaiMark} alt="Codex" />
      <div className="codex-text">
        <span className="kicker">CODEX REMOTE SETUP</span>
        <h3>Codex 远程安装</h3>
        <p>安装 Codex、对接 DeepSeek 模型，并完成调试配置，小白也能直接使用。</p>
        <small>通过淘宝联系安装 · 商品口令 {CODEX_PRODUCT_CODE}</small>
      </div>
      <div className="codex-price">
        <span>远程安装</span>
        <strong>
          <small>¥</small>9.9
        </strong>
        <button type="button" className="btn" onClick={openCodexShop}>
          打开淘宝联系安装 <ArrowUpRight size={15} aria-hidden="true" />
        </button>
      </div>
    </article>
  );
}
