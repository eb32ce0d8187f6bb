// The console's sections: navigation label, page title and description, and address hash.

export type Section = 'messages' | 'tutorial' | 'software' | 'usage' | 'balances' | 'finance' | 'guard' | 'redpacket';

export interface SectionInfo {
  id: Section;
  label: string;
  title: string;
  description: string;
  hash: string;
}

export const SECTIONS: SectionInfo[] = [
  { id: 'messages', label: '全部会话', title: '消息中枢', description: '新消息自动置顶。重要对话可以拖进固定区，处理完可删除。', hash: '' },
  { id: 'tutorial', label: '使用教程', title: '教程管理', description: '使用 Markdown 编写并发布所有用户都能看到的教程。', hash: '' },
  { id: 'software', label: '软件更新', title: '软件更新', description: '集中管理软件版本与腾讯云 COS 下载地址。', hash: '#software' },
  { id: 'usage', label: '用户统计', title: '用户统计', description: '查看Pellow API 每天的实际使用人数与调用情况。', hash: '#usage' },
  { id: 'balances', label: '上游余额', title: '上游余额', description: '查看已接入上游的账户余额，并快速前往充值。', hash: '#upstream-balances' },
  { id: 'finance', label: '收支统计', title: '收支统计', description: '对照上游实际扣费与下游消耗，查看各渠道的毛利估算。', hash: '#finance' },
  { id: 'guard', label: '请求拦截', title: '请求拦截', description: '选择一个或多个 New API 渠道，拦截其非流式请求。', hash: '#request-guard' },
  { id: 'redpacket', label: '双十一红包', title: '双十一红包', description: '核验淘宝订单与规格，审核后由用户拆开领取站内赠金。', hash: '#double11' },
];

export const sectionInfo = (id: Section): SectionInfo => SECTIONS.find((s) => s.id === id)!;

/** The section an address hash opens; any other hash, or none, opens the inbox. */
export const sectionOfHash = (hash: string): Section => SECTIONS.find((s) => s.hash && s.hash === hash)?.id ?? 'messages';
