import { describe, expect, it } from 'vitest';
import { parseRelayConnection } from '../../src/main/models/relay_connection';

const conn = (o: unknown) => JSON.stringify(o);
const base = { _type: 'newapi_channel_conn', key: 'sk-relay', url: 'https://api.relay.test' };
const want = { type: 'newapi_channel_conn', key: 'sk-relay', url: 'https://api.relay.test', name: 'relay.test' };

describe('relay connection text', () => {
  it.each([
    ['the bare object', conn(base)],
    ['a fence marked JSON', '```JSON\n' + conn(base) + '\n```'],
    ['a plain fence with blanks', '  ```\n' + conn(base) + '\n```  '],
    ['words around the object', `这是连接：${conn(base)} 复制好了`],
    ['a double-encoded export', JSON.stringify(conn(base))],
    ['trailing slashes on the address', conn({ ...base, url: 'https://api.relay.test///' })],
  ])('reads %s', (_n, text) => {
    expect(parseRelayConnection(text)).toEqual(want);
  });

  it.each([
    ['no _type, baseUrl and apiKey', { baseUrl: 'http://relay.test:3000/', apiKey: ' k ' }, { type: 'newapi_channel_conn', key: 'k', url: 'http://relay.test:3000', name: 'relay.test' }],
    ['base_url and api_key', { base_url: 'https://gw.test', api_key: 'k2' }, { key: 'k2', url: 'https://gw.test', name: 'gw.test' }],
    ['www. then api.: one prefix goes', { ...base, url: 'https://www.api.relay.test' }, { name: 'api.relay.test' }],
    ['capital prefix', { ...base, url: 'https://API.Relay.test' }, { name: 'relay.test' }],
    ['an empty _type counts as none', { ...base, _type: '' }, { type: 'newapi_channel_conn' }],
  ])('%s', (_n, obj, fields) => {
    expect(parseRelayConnection(conn(obj))).toMatchObject(fields);
  });

  it.each([
    ['nothing', undefined, '请粘贴中转站连接信息'],
    ['a bare fence', '```json\n```', '请粘贴中转站连接信息'],
    ['no brace', 'hello', '无法识别 JSON，请复制完整连接信息'],
    ['a closing brace first', '} oops {', '无法识别 JSON，请复制完整连接信息'],
    ['a broken object', 'x {"key": 1,} y', 'JSON 格式不正确，请检查是否复制完整'],
    ['null', 'null', '连接信息不是有效对象'],
    ['an array', '[]', '连接信息不是有效对象'],
    ['a number', '5', '连接信息不是有效对象'],
    ['a string that is no JSON', '"abc"', '连接信息不是有效对象'],
    ['another type', conn({ ...base, _type: 'x' }), '不支持的连接类型：x'],
    ['an empty url before baseUrl', conn({ key: 'k', url: '', baseUrl: 'https://a.test' }), '连接信息中没有找到 URL'],
    ['the URL is tested before the key', conn({}), '连接信息中没有找到 URL'],
    ['no key', conn({ url: 'https://a.test' }), '连接信息中没有找到 API Key'],
    ['a relative address', conn({ ...base, url: 'relay.test/v1' }), '中转站 URL 格式不正确'],
    ['another scheme', conn({ ...base, url: 'ftp://relay.test' }), '中转站 URL 必须使用 HTTP 或 HTTPS'],
  ])('refuses %s', (_n, text, message) => {
    expect(() => parseRelayConnection(text)).toThrow(message);
  });

  it('names a host made only of a prefix "自定义中转站"', () => {
    // "api." alone is no host a URL parser accepts, so the fallback name needs a bare prefix host.
    expect(parseRelayConnection(conn({ ...base, url: 'http://www.' })).name).toBe('自定义中转站');
  });
});
