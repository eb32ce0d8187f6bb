import openaiMark from '../assets/openai-mark.png';

export type ToolId = 'node' | 'git' | 'vscode' | 'claude' | 'codex';

export interface ToolEntry {
  id: ToolId;
  category: 'environment' | 'software';
  name: string;
  desc: string;
  version: string;
  icon: string;
  logo: string;
  color: string;
  installed: boolean;
}

/** The page's own mark of Claude Code: a 48 × 48 starburst in #D77A59. */
export const CLAUDE_MARK =
  'data:image/svg+xml,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">' +
      '<g fill="#D77A59" transform="translate(24 24)">' +
      Array.from({ length: 12 }, (_, i) => `<rect x="-2" y="-21" width="4" height="17" rx="2" transform="rotate(${i * 30})"/>`).join('') +
      '</g></svg>',
  );

// Vendor logos of the base environment are not bundled; a card without a logo shows its glyph.
export const toolCatalogue: readonly ToolEntry[] = Object.freeze([
  { id: 'node', category: 'environment', name: 'Node.js', desc: 'JavaScript 运行时环境', version: '等待检测', icon: '⬢', logo: '', color: 'mint', installed: false },
  { id: 'git', category: 'environment', name: 'Git for Windows', desc: '代码版本控制工具', version: '等待检测', icon: '⌘', logo: '', color: 'coral', installed: false },
  { id: 'vscode', category: 'environment', name: 'Visual Studio Code', desc: '代码编辑器 · 安装后创建桌面快捷方式', version: '等待检测', icon: '⌁', logo: '', color: 'blue', installed: false },
  { id: 'claude', category: 'software', name: 'Claude Code', desc: 'Anthropic 官方 AI 编程终端', version: 'npm · latest', icon: '✦', logo: CLAUDE_MARK, color: 'sand', installed: false },
  { id: 'codex', category: 'software', name: 'Codex', desc: 'OpenAI 官方 AI 编程终端', version: 'npm · latest', icon: '◎', logo: openaiMark, color: 'mint', installed: false },
] satisfies ToolEntry[]);

export interface CompanionTool {
  id: 'cc-switch' | 'clash-verge';
  name: string;
  version: string;
  icon: 'route' | 'network';
  detect: 'detectCcSwitch' | 'detectClashVerge';
  install: 'installCcSwitch' | 'installClashVerge';
  uninstall: 'uninstallCcSwitch' | 'uninstallClashVerge';
}

export const companionTools: readonly CompanionTool[] = Object.freeze([
  { id: 'cc-switch', name: 'CC Switch', version: '3.20.2', icon: 'route', detect: 'detectCcSwitch', install: 'installCcSwitch', uninstall: 'uninstallCcSwitch' },
  { id: 'clash-verge', name: 'Clash Verge', version: '2.5.2', icon: 'network', detect: 'detectClashVerge', install: 'installClashVerge', uninstall: 'uninstallClashVerge' },
] satisfies CompanionTool[]);

export interface SoftwareRelease {
  id: string;
  version: string;
  enabled?: boolean;
  source?: string;
  label?: string;
  componentVersion?: string;
  releaseKey?: string;
  bundled?: boolean;
  testBundled?: boolean;
  [key: string]: unknown;
}

export const builtinDesktopRelease: SoftwareRelease = Object.freeze({
  id: 'claude-desktop',
  version: '1.46388.4.0',
  label: '9月',
  componentVersion: '2.1.260',
  releaseKey: 'claude-desktop:bundled',
  bundled: true,
});

export const testDesktopRelease: SoftwareRelease = Object.freeze({
  id: 'claude-desktop',
  version: '2.31226.1.0',
  label: '10月',
  componentVersion: '2.1.295',
  releaseKey: 'claude-desktop:test-latest',
  testBundled: true,
});

const DESKTOP_LABELS: Record<string, string> = {
  '1.46388.4.0': '9月',
  '2.31226.1.0': '10月',
  '4.23118.1.0': '11月',
};

export function desktopReleaseLabel(release: { version?: unknown; label?: unknown } | null | undefined): string {
  const version = typeof release?.version === 'string' ? release.version : '';
  if (DESKTOP_LABELS[version]) return DESKTOP_LABELS[version];
  return typeof release?.label === 'string' && release.label ? release.label : '其他版本';
}
