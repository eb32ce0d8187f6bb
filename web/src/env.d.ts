/// <reference types="vite/client" />
interface ImportMetaEnv {
  readonly VITE_CORVANE_RELAY_HOST?: string;
  readonly VITE_CORVANE_SERVICE_HOST?: string;
  readonly VITE_CORVANE_LEADERBOARD_URL?: string;
  readonly VITE_CORVANE_CODEX_SHOP_URL?: string;
  readonly VITE_CORVANE_CODEX_PRODUCT_CODE?: string;
  readonly VITE_CORVANE_DEEPSEEK_API_HOST?: string;
  readonly VITE_CORVANE_ZUDOZOV_BASE_URL?: string;
}
interface ImportMeta {
  readonly env: ImportMetaEnv;
}
