// The upstream model services behind the relay, as the balance and finance sections name them.

export const UPSTREAMS: { id: string; name: string; mark: string }[] = [
  { id: 'vllm', name: 'VLLM Proxy', mark: 'V' },
  { id: 'shuai', name: 'SHUAI API', mark: 'S' },
  { id: 'chips', name: '薯条 AI', mark: '薯' },
  { id: 'supe', name: 'Supe AI', mark: 'Su' },
  { id: 'aihub', name: 'AIHub', mark: 'AI' },
];

/** Upstreams whose balance can be read with the account's own access token. */
export const ACCOUNT_MODE = new Set(['vllm', 'shuai']);

export const CURRENCY_SYMBOL: Record<string, string> = { CNY: '¥', USD: '$' };
