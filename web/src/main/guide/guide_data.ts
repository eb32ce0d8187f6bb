// What the first-run guide offers and what its two information dialogs show.
import desktopPicture from './assets/setup-desktop.png';
import vscodePicture from './assets/setup-vscode.png';

export type InterfaceId = 'vscode' | 'desktop';
export type ModelFamilyId = 'deepseek' | 'claude' | 'other';

/** The installation request the guide records (shown on the home screen until deleted). */
export interface InstallRequest {
  interfaceId: InterfaceId;
  interfaceName: string;
  modelId: ModelFamilyId;
  modelName: string;
  createdAt: string;
}

export interface InterfaceChoice {
  id: InterfaceId;
  name: string;
  line: string;
  picture: string;
}

export const INTERFACES: InterfaceChoice[] = [
  { id: 'vscode', name: 'VS Code + Claude Code', line: '在编辑器中使用 AI 编程助手', picture: vscodePicture },
  { id: 'desktop', name: 'Claude Desktop', line: '在独立桌面应用中使用 Claude', picture: desktopPicture },
];

export interface ModelFamily {
  id: ModelFamilyId;
  name: string;
  symbol: string;
  tag: string;
  line: string;
}

export const MODEL_FAMILIES: ModelFamily[] = [
  { id: 'deepseek', name: 'DeepSeek', symbol: 'D', tag: '性价比优先', line: '价格低，适合日常问答和编程入门' },
  { id: 'claude', name: 'Claude', symbol: '✳', tag: '能力优先', line: '综合能力强，适合复杂编程任务' },
  { id: 'other', name: '其他', symbol: '···', tag: '按需选择', line: '由安装人员根据需求协助确定' },
];

export interface PriceRow {
  model: string;
  fit: string;
  input: string;
  output: string;
  task: string;
}

export interface PriceGroup {
  family: 'deepseek' | 'claude';
  name: string;
  note: string;
  rows: PriceRow[];
}

export const PRICE_GROUPS: PriceGroup[] = [
  {
    family: 'deepseek',
    name: 'DeepSeek 官方',
    note: '高峰时段价格 · 每 100 万 tokens',
    rows: [
      { model: 'Flash', fit: '入门推荐', input: '¥2', output: '¥8', task: '约 ¥0.36' },
      { model: 'V4 Pro', fit: '复杂任务', input: '¥9', output: '¥27', task: '约 ¥1.44' },
    ],
  },
  {
    family: 'claude',
    name: 'Claude 中转',
    note: '按你当前中转站展示价 · 每 100 万 tokens',
    rows: [
      { model: 'Sonnet 4.6', fit: '均衡推荐', input: '¥4.2', output: '¥21', task: '约 ¥0.84' },
      { model: 'Opus 4.8', fit: '复杂任务', input: '¥7', output: '¥35', task: '约 ¥1.40' },
      { model: 'Opus 5', fit: '能力更强', input: '¥7', output: '¥35', task: '约 ¥1.40' },
      { model: 'Fable 5', fit: '高价模型', input: '¥14', output: '¥70', task: '约 ¥2.80' },
    ],
  },
];

export interface RankRow {
  rank: number;
  model: string;
  maker: string;
  score: number;
}

const row = (rank: number, model: string, maker: string, score: number): RankRow => ({ rank, model, maker, score });

/** A fixed snapshot of the outside leaderboard. */
export const RANKING: RankRow[] = [
  row(1, 'Claude Fable 5.1 (max with fallback)', 'Anthropic', 53),
  row(2, 'Claude Fable 5.1 (xhigh with fallback)', 'Anthropic', 53),
  row(3, 'GPT-6 Astra (max)', 'OpenAI', 53),
  row(4, 'GPT-6 Astra (xhigh)', 'OpenAI', 53),
  row(5, 'Claude Fable 5.1 (high with fallback)', 'Anthropic', 51),
  row(6, 'GPT-6 Astra (high)', 'OpenAI', 51),
  row(7, 'Claude Opus 5 (max)', 'Anthropic', 51),
  row(8, 'Claude Fable 5 (with fallback)', 'Anthropic', 50),
  row(9, 'GPT-6 Astra (medium)', 'OpenAI', 50),
  row(10, 'Claude Opus 5 (xhigh)', 'Anthropic', 50),
  row(11, 'Claude Fable 5.1 (medium with fallback)', 'Anthropic', 49),
  row(12, 'Claude Opus 5 (high)', 'Anthropic', 48),
  row(13, 'Muse Spark 1.3 (max)', 'Meta', 48),
  row(14, 'GPT-5.6 Sol (max)', 'OpenAI', 47),
  row(15, 'Claude Fable 5.1 (low with fallback)', 'Anthropic', 47),
  row(16, 'GPT-6 Astra (low)', 'OpenAI', 46),
  row(17, 'Muse Spark 1.3 (xhigh)', 'Meta', 45),
  row(18, 'Claude Opus 5 (medium)', 'Anthropic', 45),
  row(19, 'GLM-5.3 (max)', 'Z AI', 45),
  row(20, 'Grok 4.6 (high)', 'SpaceXAI', 44),
  row(21, 'Grok 4.6 (xhigh)', 'SpaceXAI', 44),
  row(22, 'GPT-5.6 Sol (xhigh)', 'OpenAI', 44),
  row(23, 'Kimi K3 (max)', 'Moonshot AI', 44),
  row(24, 'Grok 4.6 (medium)', 'SpaceXAI', 43),
  row(25, 'GPT-5.6 Sol (high)', 'OpenAI', 42),
  row(26, 'GPT-5.6 Terra (max)', 'OpenAI', 42),
  row(27, 'GLM-5.3-Flash', 'Z AI', 42),
  row(28, 'Gemini 3.8 Flash (high)', 'Google', 41),
  row(29, 'Qwen3.8 Max', 'Alibaba', 40),
  row(30, 'Qwen3.8 2.4T A95B', 'Alibaba', 40),
];

export const DEEPSEEK_SPOTLIGHT: RankRow[] = [
  row(36, 'DeepSeek V4.1 Flash (max)', 'DeepSeek', 40),
  row(44, 'DeepSeek V4 Pro 0813 (max)', 'DeepSeek', 36),
];

/** The family that colours a ranking row. */
export function rankFamily(model: string): 'claude' | 'deepseek' | null {
  if (model.startsWith('Claude')) return 'claude';
  if (model.startsWith('DeepSeek')) return 'deepseek';
  return null;
}

export const twoDigits = (n: number): string => String(n).padStart(2, '0');
