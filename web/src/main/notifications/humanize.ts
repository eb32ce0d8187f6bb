// Turns long back-end failures into one short Chinese reason, and progress messages into short
// status texts. Addresses, local paths and credentials never reach a toast.

import { failureText } from '../../shared/failure';

const KEY_WORDS = /失败|错误|超时|取消|error|failed|timeout|denied/i;
const SETUP_MARK = '设置尚未完成：';

/** The failure's text: a text itself, else its `message`, else its `stderr`, else "". */
export function failureTextOf(failure: unknown): string {
  if (failure && typeof failure === 'object') {
    const f = failure as { message?: unknown; stderr?: unknown };
    if (typeof f.message !== 'string' && typeof f.stderr === 'string') return f.stderr;
  }
  return failureText(failure, '');
}

/** The one line of a failure that the rules judge. */
export function keyLine(failure: unknown): string {
  const text = failureTextOf(failure).replace(/\r/g, '').trim();
  const mark = text.lastIndexOf(SETUP_MARK);
  if (mark >= 0) return text.slice(mark + SETUP_MARK.length).trim();
  const lines = text
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l.length > 0);
  for (let i = lines.length - 1; i >= 0; i--) {
    if (KEY_WORDS.test(lines[i])) return lines[i];
  }
  return text;
}

const TIMEOUT_WITH_SECONDS = /(?:超过|超时|timeout|timed out)\D{0,12}?(\d+)\s*(?:秒|seconds|sec|s)/i;

const CREDENTIAL_OR_TRACE = [
  /bearer\s/i,
  /(?:api[_-]?key|token|password|secret)\s*[=:]/i,
  /eyJ[A-Za-z0-9_-]+\./,
  /\$ErrorActionPreference/i,
  /Traceback/,
  /\bat\s+\S.*\([^()\n]*:\d+\)/,
];

interface Rule {
  test: (line: string) => boolean;
  reason: (line: string) => string;
}

const has = (re: RegExp) => (line: string) => re.test(line);
const fixed = (text: string) => () => text;

const RULES: Rule[] = [
  { test: (l) => l.length === 0, reason: fixed('请重试') },
  { test: has(/取消|cancel|user.?denied/i), reason: fixed('已取消操作') },
  {
    test: has(/超过|超时|timeout|timed out/i),
    reason: (l) => {
      const m = TIMEOUT_WITH_SECONDS.exec(l);
      return m ? `执行超时（${m[1]}秒），请重试` : '连接或执行超时，请重试';
    },
  },
  { test: has(/sha-?256|校验失败|hash.*(?:mismatch|failed)|checksum/i), reason: fixed('文件校验失败，请重新下载') },
  { test: has(/access.?denied|permission.?denied|权限|拒绝访问|管理员授权/i), reason: fixed('权限不足，请授权后重试') },
  { test: has(/磁盘|空间不足|no space|disk.*full/i), reason: fixed('磁盘空间不足') },
  {
    test: has(/正在运行|被占用|占用中|in use|being used|already running|os error 32(?!\d)/i),
    reason: fixed('程序被占用，请关闭后重试'),
  },
  { test: has(/未找到|找不到|不存在|not found|no such file/i), reason: fixed('所需文件未找到，请修复安装') },
  { test: has(/无匹配|没有匹配|不匹配|不支持.*版本|unsupported.*version/i), reason: fixed('版本不匹配，请重新选择版本') },
  { test: has(/HTTP\s*(?:401|403)(?!\d)|unauthorized|forbidden/i), reason: fixed('下载访问被拒绝，请重试') },
  {
    test: has(/网络|连接失败|下载失败|无法连接|network|fetch failed|connection.*(?:refused|reset)|HTTP\D{0,12}5\d\d(?!\d)/i),
    reason: fixed('网络连接失败，请重试'),
  },
  { test: has(/设置尚未完成|未完成|not.*ready/i), reason: fixed('设置未完成，请修复安装') },
  { test: (l) => CREDENTIAL_OR_TRACE.some((re) => re.test(l)), reason: fixed('执行失败，请重试') },
];

const MAX_REASON = 48;

/** Rule 14: the key line with addresses, paths and noise taken out, at most 48 characters. */
export function cleanKeyLine(line: string): string {
  let text = line
    .replace(/https?:\/\/[^\s，。；]+/g, '下载地址')
    .replace(/[A-Za-z]:[\\/][^\n，。；]*/g, '本地文件')
    .replace(/claude desktop\s*/gi, '')
    .replace(/请点击[\s\S]*$/, '')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[。；;]+$/, '');
  if (!text) return '请重试';
  const chars = Array.from(text);
  if (chars.length > MAX_REASON) text = chars.slice(0, MAX_REASON - 1).join('') + '…';
  return text;
}

export function humanizeReason(failure: unknown): string {
  const line = keyLine(failure);
  for (const rule of RULES) {
    if (rule.test(line)) return rule.reason(line);
  }
  return cleanKeyLine(line);
}

const STEP_ACTIONS = new Set(['安装', '升级', '切换', '修复安装']);

export function errorToastTitle(action: string, failure: unknown): string {
  if (STEP_ACTIONS.has(action)) {
    const line = keyLine(failure);
    if (/汉化|localization/i.test(line)) return '汉化失败';
    if (/组件|runtime/i.test(line)) return '组件配置失败';
    if (/快捷方式|桌面图标|shortcut/i.test(line)) return '图标创建失败';
  }
  return `${action}失败`;
}

export const LOCALIZATION_STAGES = [
  '检查语言资源',
  '扫描界面文本',
  '合并语言词库',
  '处理主程序菜单',
  '重新打包界面资源',
  '校验程序完整性',
  '保存语言设置',
  '启动 Claude Desktop',
  '备份并准备文件',
  '写入中文资源',
  '注册中文语言',
  '汉化处理中',
];

const STAGE_WITH_TIME = new RegExp(`^(?:${LOCALIZATION_STAGES.join('|')}) · \\d+分\\d{2}秒`);

export function normalizeProgress(message: unknown): string {
  const text = typeof message === 'string' ? message : '';
  if (STAGE_WITH_TIME.test(text)) return text;
  if (text.includes('汉化')) return '汉化中…';
  if (text.includes('恢复英文')) return '恢复英文中…';
  if (text.includes('卸载')) return '卸载中…';
  if (/准备.*组件/.test(text)) return '准备组件中…';
  if (text.includes('下载')) return '下载中…';
  if (text.includes('校验')) return '校验中…';
  if (text.includes('组件')) return '准备组件中…';
  if (/图标|快捷方式/.test(text)) return '创建图标中…';
  if (/安装|切换|升级/.test(text)) return '安装中…';
  return '处理中…';
}
