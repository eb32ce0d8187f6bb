// Brand marks of the providers: a name chooses an image; until it has loaded (or when there
// is none, or it fails) the mark shows the name's first character.

import openAiMark from './assets/openai-mark.svg';

export type Brand = { kind: 'anthropic' } | { kind: 'image'; src: string } | null;

/** DeepSeek's logo from its public code repository, and the providers' site icons. */
export const BRAND_IMAGES = {
  deepseek: 'https://raw.githubusercontent.com/deepseek-ai/DeepSeek-V3/main/figures/logo.svg',
  openrouter: 'https://openrouter.ai/favicon.ico',
  moonshot: 'https://www.moonshot.cn/favicon.ico',
  siliconflow: 'https://siliconflow.cn/favicon.ico',
  zhipu: 'https://open.bigmodel.cn/favicon.ico',
  qwen: 'https://tongyi.aliyun.com/favicon.ico',
  volcano: 'https://www.volcengine.com/favicon.ico',
  modelscope: 'https://modelscope.cn/favicon.ico',
} as const;

/** The hosts the brand images come from: the only outside addresses the models screen asks for. */
export const BRAND_HOSTS = Object.values(BRAND_IMAGES).map((src) => new URL(src).hostname);

const RULES: [string[], Brand][] = [
  [['anthropic'], { kind: 'anthropic' }],
  [['openai'], { kind: 'image', src: openAiMark }],
  [['deepseek'], { kind: 'image', src: BRAND_IMAGES.deepseek }],
  [['openrouter'], { kind: 'image', src: BRAND_IMAGES.openrouter }],
  [['moonshot', 'kimi'], { kind: 'image', src: BRAND_IMAGES.moonshot }],
  [['siliconflow'], { kind: 'image', src: BRAND_IMAGES.siliconflow }],
  [['智谱', 'glm'], { kind: 'image', src: BRAND_IMAGES.zhipu }],
  [['通义', 'qwen'], { kind: 'image', src: BRAND_IMAGES.qwen }],
  [['火山', 'doubao'], { kind: 'image', src: BRAND_IMAGES.volcano }],
  [['modelscope'], { kind: 'image', src: BRAND_IMAGES.modelscope }],
];

export function brandOf(name: unknown): Brand {
  const lower = String(name ?? '').toLowerCase();
  for (const [words, brand] of RULES) if (words.some((w) => lower.includes(w))) return brand;
  return null;
}

/** The character a mark shows without its image. */
export function markLetter(name: unknown): string {
  const first = Array.from(String(name ?? '').trim())[0];
  return first ?? '?';
}
