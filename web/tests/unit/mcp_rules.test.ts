import { describe, expect, it } from 'vitest';
import type { VideoMcpStatus } from '../../src/shared/answers';
import {
  HIDDEN_TOKEN,
  filterModels,
  handOverRevision,
  locationChanged,
  locationForPick,
  maskSecrets,
  upgradeOffered,
  videoFormOf,
} from '../../src/main/mcp/mcp_rules';

const H = HIDDEN_TOKEN;

describe('maskSecrets', () => {
  it.each([
    ['a typed key, every time it stands', '密钥 abc123 无效：abc123', ['abc123', ''], `密钥 ${H} 无效：${H}`],
    ['the image form key too', 'bad key img-9 here', ['', 'img-9'], `bad key ${H} here`],
    ['a key-like run with nothing typed, whole', '401: sk-Ab_1-x rejected', ['', ''], `401: ${H} rejected`],
    ['several runs', 'sk-a and sk-b', ['', ''], `${H} and ${H}`],
    ['the prefix in capitals is left alone', 'token SK-abc refused', ['', ''], 'token SK-abc refused'],
    ['the bare prefix is no key', 'use sk- keys', ['', ''], 'use sk- keys'],
    ['the run stops at other characters', 'sk-ab.cd', ['', ''], `${H}.cd`],
    ['a typed key with pattern characters is taken literally', 'k(1)+ and k(1)+', ['k(1)+', ''], `${H} and ${H}`],
  ])('%s', (_name, text, keys, want) => {
    expect(maskSecrets(text, keys)).toBe(want);
  });
});

describe('locationForPick', () => {
  it.each([
    ['D:\\Tools\\', 'D:\\Tools/corvane-video'],
    ['D:\\Tools', 'D:\\Tools/corvane-video'],
    ['D:\\Tools\\Corvane-Video\\', 'D:\\Tools\\Corvane-Video'],
    ['/home/me/mcp//', '/home/me/mcp/corvane-video'],
    ['/home/me/corvane-video', '/home/me/corvane-video'],
    ['/home/me/corvane-video-old', '/home/me/corvane-video-old/corvane-video'],
  ])('%s gives %s', (picked, want) => {
    expect(locationForPick(picked)).toBe(want);
  });
});

const video = (over: Partial<VideoMcpStatus> = {}): VideoMcpStatus => ({
  installed: true,
  installedVersion: '0.3.2',
  bundledVersion: '0.3.2',
  registered: false,
  managed: false,
  configFile: 'C:\\Users\\me\\.claude.json',
  revision: 'missing',
  installDirectory: 'd:/tools/corvane-video/',
  hasApiKey: false,
  ...over,
});

describe('locationChanged and upgradeOffered', () => {
  it('compares folders without case, slash kind or trailing slashes', () => {
    expect(locationChanged('D:\\Tools\\Corvane-Video', video())).toBe(false);
    expect(locationChanged('D:\\Other\\corvane-video', video())).toBe(true);
    expect(locationChanged('', null)).toBe(false);
    expect(locationChanged('', video({ installDirectory: undefined as unknown as string }))).toBe(false);
  });

  it.each([
    ['older installed', video({ installedVersion: '0.3.0' }), true],
    ['same version', video(), false],
    ['newer installed', video({ installedVersion: '0.4.0' }), false],
    ['not installed', video({ installed: false, installedVersion: null }), false],
    ['unreadable installed version', video({ installedVersion: 'x' }), false],
  ])('%s', (_n, status, want) => {
    expect(upgradeOffered(status)).toBe(want);
  });
});

describe('filterModels', () => {
  it('keeps list order, ignores case, and keeps all for an empty search', () => {
    const list = ['Seedance-Pro', 'gpt-image', 'seedance-lite'];
    expect(filterModels(list, 'SEED')).toEqual(['Seedance-Pro', 'seedance-lite']);
    expect(filterModels(list, '')).toEqual(list);
    expect(filterModels(null, 'x')).toEqual([]);
  });
});

describe('handOverRevision', () => {
  it('moves only a status that held the sent revision', () => {
    const other = { revision: 'A', model: 'm' };
    expect(handOverRevision(other, 'A', 'B')).toEqual({ revision: 'B', model: 'm' });
    expect(handOverRevision(other, 'C', 'B')).toBe(other);
    expect(handOverRevision(null, 'A', 'B')).toBeNull();
  });
});

describe('videoFormOf', () => {
  it('takes the status fields over the defaults, never a key', () => {
    expect(videoFormOf(video({ baseUrl: 'https://r.test/v1', model: null, resolution: '1080p' }))).toEqual({
      baseUrl: 'https://r.test/v1',
      model: 'doubao-seedance-2-0-mini-260615',
      apiKey: '',
      resolution: '1080p',
    });
  });
});
