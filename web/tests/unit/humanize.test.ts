import { describe, expect, it } from 'vitest';
import { cleanKeyLine, errorToastTitle, humanizeReason, keyLine, normalizeProgress } from '../../src/main/notifications/humanize';
import { addToast, removeToast, type Toast } from '../../src/main/notifications/toasts';

describe('humanised reason', () => {
  it.each([
    ['empty', '', '请重试'],
    ['an object without texts', { code: 1 }, '请重试'],
    ['cancelled', 'Operation was canceled by the user', '已取消操作'],
    ['user denied', 'Elevation failed: User denied the request', '已取消操作'],
    ['process runner time-out', '命令执行超过 300 秒，已自动终止', '执行超时（300秒），请重试'],
    ['timeout with seconds in English', 'request timeout after 15 s', '执行超时（15秒），请重试'],
    ['timeout without seconds', 'connection timed out', '连接或执行超时，请重试'],
    ['checksum', 'SHA-256 mismatch for node.msi', '文件校验失败，请重新下载'],
    ['hash failed', 'hash verification failed', '文件校验失败，请重新下载'],
    ['access denied', 'error: access denied', '权限不足，请授权后重试'],
    ['permission-denied', 'open failed: Permission-denied', '权限不足，请授权后重试'],
    ['disk full', 'error: disk is full', '磁盘空间不足'],
    ['file in use', 'The process cannot access the file (os error 32)', '程序被占用，请关闭后重试'],
    ['not found', 'error: npm.cmd not found', '所需文件未找到，请修复安装'],
    ['unsupported version', '安装失败：不支持该版本', '版本不匹配，请重新选择版本'],
    ['http 403', 'download failed: HTTP 403', '下载访问被拒绝，请重试'],
    ['two lines, second a 503 download failure', '正在下载 Node.js\nerror: download returned HTTP 503', '网络连接失败，请重试'],
    ['connection refused', 'failed: connection was refused', '网络连接失败，请重试'],
    ['not ready', 'error: runtime not ready yet', '设置未完成，请修复安装'],
    ['bearer credential', 'failed with Bearer sk-abc', '执行失败，请重试'],
    ['api key credential', 'error: api_key=sk-live-1', '执行失败，请重试'],
    ['json web token', 'failed eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.x', '执行失败，请重试'],
    ['powershell preference', "error at $ErrorActionPreference = 'Stop'", '执行失败，请重试'],
    ['stack line', 'Error: failed at run (main.js:10:5)', '执行失败，请重试'],
    ['a local path', '安装失败：D:\\Tools\\Git\\git.exe 返回 2', '安装失败：本地文件'],
    ['an address', '失败：https://cdn.example.test/a.zip 返回空', '失败：下载地址 返回空'],
    ['product name and call to action removed', 'Claude Desktop 安装失败。请点击重试按钮', '安装失败'],
  ])('%s', (_name, failure, want) => {
    expect(humanizeReason(failure)).toBe(want);
  });

  it('judges only what follows the setup mark, and names the step in the title', () => {
    const failure = 'Claude Desktop 已安装\n设置尚未完成：缺少组件 runtime';
    expect(keyLine(failure)).toBe('缺少组件 runtime');
    expect(errorToastTitle('安装', failure)).toBe('组件配置失败');
  });

  it('takes message, then stderr, of a result record', () => {
    expect(humanizeReason({ ok: false, message: '下载失败' })).toBe('网络连接失败，请重试');
    expect(humanizeReason({ ok: false, stderr: 'Access denied' })).toBe('权限不足，请授权后重试');
  });

  it('cuts a long unmatched text to 47 characters and an ellipsis', () => {
    const text = '这是一个很长的说明'.repeat(7).slice(0, 60);
    expect(Array.from(text)).toHaveLength(60);
    const out = cleanKeyLine(text);
    expect(out).toBe(text.slice(0, 47) + '…');
    expect(humanizeReason(text)).toBe(out);
  });

  it('a 48-character text stays whole', () => {
    const text = '甲'.repeat(48);
    expect(cleanKeyLine(text)).toBe(text);
  });
});

describe('error toast title', () => {
  it.each([
    ['安装', '汉化资源写入失败', '汉化失败'],
    ['升级', 'localization failed', '汉化失败'],
    ['切换', 'runtime 准备失败', '组件配置失败'],
    ['修复安装', '桌面图标创建失败', '图标创建失败'],
    ['安装', '下载失败', '安装失败'],
    ['卸载', '汉化资源失败', '卸载失败'],
  ])('%s / %s', (action, failure, want) => {
    expect(errorToastTitle(action, failure)).toBe(want);
  });
});

describe('progress normaliser', () => {
  it.each([
    ['合并语言词库 · 1分05秒', '合并语言词库 · 1分05秒'],
    ['启动 Claude Desktop · 0分09秒', '启动 Claude Desktop · 0分09秒'],
    ['合并语言词库 · 1分5秒', '处理中…'],
    ['正在汉化界面', '汉化中…'],
    ['恢复英文界面', '恢复英文中…'],
    ['正在卸载旧版本', '卸载中…'],
    ['准备 Code 组件', '准备组件中…'],
    ['下载安装包 42%', '下载中…'],
    ['校验文件', '校验中…'],
    ['组件已就绪', '准备组件中…'],
    ['创建快捷方式', '创建图标中…'],
    ['正在切换版本', '安装中…'],
    ['稍候', '处理中…'],
  ])('%s', (message, want) => {
    expect(normalizeProgress(message)).toBe(want);
  });
});

describe('toast store', () => {
  const t = (id: number): Toast => ({ id, type: 'success', title: `t${id}` });
  it('keeps the three newest in order', () => {
    let items: Toast[] = [];
    for (const id of [1, 2, 3, 4]) items = addToast(items, t(id));
    expect(items.map((x) => x.id)).toEqual([2, 3, 4]);
  });
  it('dismissing an id that is not shown changes nothing', () => {
    const items = [t(1), t(2)];
    expect(removeToast(items, 9)).toBe(items);
    expect(removeToast(items, 1).map((x) => x.id)).toEqual([2]);
  });
});
