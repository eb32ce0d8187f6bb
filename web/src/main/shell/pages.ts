import type { LucideIcon } from 'lucide-react';
import { BookOpen, Boxes, Cpu, House, PackageOpen, Palette, Plug, Wrench, Zap } from 'lucide-react';

export type PageKey =
  | 'dashboard'
  | 'home'
  | 'library'
  | 'models'
  | 'skills'
  | 'mcp'
  | 'repair'
  | 'tutorial'
  | 'appearance';

export interface NavEntry {
  key: PageKey;
  label: string;
  icon: LucideIcon;
}

export const NAV_ENTRIES: NavEntry[] = [
  { key: 'dashboard', label: '首页', icon: House },
  { key: 'home', label: '安装', icon: Zap },
  { key: 'library', label: '工具库', icon: Boxes },
  { key: 'models', label: '模型', icon: Cpu },
  { key: 'skills', label: 'Skills', icon: PackageOpen },
  { key: 'mcp', label: 'MCP', icon: Plug },
  { key: 'repair', label: '修复', icon: Wrench },
];

export const FOOTER_ENTRIES: NavEntry[] = [
  { key: 'tutorial', label: '使用教程', icon: BookOpen },
  { key: 'appearance', label: '外观', icon: Palette },
];

export const PAGE_LABELS: Record<string, string> = Object.fromEntries(
  [...NAV_ENTRIES, ...FOOTER_ENTRIES].map((e) => [e.key, e.label]),
);
