import { describe, expect, it } from 'vitest';
import {
  LOCAL_ROUTE_URL,
  MASKED_KEY,
  cliEnvPreview,
  desktopPreview,
  hasContextSuffix,
  isClaudeModelId,
  providerFromClaudeSettings,
  sameEndpoint,
  stripContextSuffix,
  withContextSuffix,
} from '../../src/main/models/route_rules';

describe('1M-context suffix', () => {
  it.each([
    ['kimi-k2.5[1m]', 'kimi-k2.5'],
    ['kimi-k2.5 [1M][1m] ', 'kimi-k2.5'],
    ['  glm-5  ', 'glm-5'],
    [42, ''],
    [null, ''],
    ['[1m]', ''],
  ])('strip %j -> %j', (input, want) => {
    expect(stripContextSuffix(input)).toBe(want);
  });

  it.each([
    ['deepseek-v4-pro[1m]', true, 'deepseek-v4-pro[1m]'],
    ['deepseek-v4-pro[1m]', false, 'deepseek-v4-pro'],
    ['deepseek-v4-pro', 'true', 'deepseek-v4-pro'],
    ['', true, ''],
  ])('with %j and flag %j -> %j', (id, flag, want) => {
    expect(withContextSuffix(id, flag)).toBe(want);
  });

  it('reads the suffix in any case, and Claude ids with or without the vendor prefix', () => {
    expect([hasContextSuffix('a[1M]'), hasContextSuffix('a[1m] x'), hasContextSuffix(5)]).toEqual([true, false, false]);
    expect(['Claude-opus-4-6', 'anthropic/claude-sonnet', 'openai/claude-x', 'deepseek'].map(isClaudeModelId)).toEqual([
      true,
      true,
      false,
      false,
    ]);
  });
});

describe('a provider read from Claude Code settings', () => {
  it('reads the settings object itself, as read_claude_config answers it', () => {
    const settings = {
      env: {
        ANTHROPIC_BASE_URL: 'https://WWW.Relay.example/anthropic',
        ANTHROPIC_AUTH_TOKEN: 'sk-live',
        ANTHROPIC_MODEL: 'glm-5',
        ANTHROPIC_DEFAULT_HAIKU_MODEL: 'glm-4.5-air',
        CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '0',
      },
      hasCompletedOnboarding: false,
      permissions: { allow: [] },
    };
    expect(providerFromClaudeSettings(settings)).toEqual({
      name: 'relay.example',
      baseUrl: 'https://WWW.Relay.example/anthropic',
      apiKey: 'sk-live',
      authToken: 'sk-live',
      protocol: 'auto',
      model: 'glm-5',
      defaultHaiku: 'glm-4.5-air',
      defaultFable: 'glm-5',
      defaultOpus: 'glm-5',
      defaultSonnet: 'glm-5',
      enable1mContext: false,
      disableExperimentalBetas: true,
      disableNonessentialTraffic: false,
      hasCompletedOnboarding: false,
      theme: 'dark',
      configFile: '',
    });
  });

  it('reads a wrapped answer with its file, and only the model', () => {
    const r = providerFromClaudeSettings({ config: { env: { ANTHROPIC_MODEL: 'kimi-k2.5[1m]' } }, file: 'C:\\Users\\u\\.claude\\settings.json' });
    expect(r).toMatchObject({
      name: '本机 Claude Code',
      baseUrl: '',
      apiKey: '',
      model: 'kimi-k2.5',
      defaultHaiku: 'kimi-k2.5',
      defaultFable: 'kimi-k2.5',
      defaultOpus: 'kimi-k2.5',
      defaultSonnet: 'kimi-k2.5',
      enable1mContext: true,
      disableNonessentialTraffic: true,
      configFile: 'C:\\Users\\u\\.claude\\settings.json',
    });
    expect(r).not.toHaveProperty('id');
  });

  it.each([
    ['nothing', undefined],
    ['no env', { theme: 'light' }],
    ['empty values', { env: { ANTHROPIC_BASE_URL: '', ANTHROPIC_MODEL: 0, ANTHROPIC_AUTH_TOKEN: false } }],
    ['an array', [1, 2]],
  ])('%s gives no provider', (_n, answer) => {
    expect(providerFromClaudeSettings(answer)).toBeNull();
  });

  it('takes the first set key: spaces stop the search and read as empty; fable falls back to opus', () => {
    const r = providerFromClaudeSettings({
      env: {
        ANTHROPIC_AUTH_TOKEN: '   ',
        ANTHROPIC_API_KEY: 'sk-second',
        ANTHROPIC_DEFAULT_OPUS_MODEL_NAME: 'opus-x',
        ANTHROPIC_DEFAULT_SONNET_MODEL: 'sonnet-x',
        ANTHROPIC_BASE_URL: 'not a url',
      },
    });
    expect(r).toMatchObject({ apiKey: '', model: 'sonnet-x', defaultOpus: 'opus-x', defaultFable: 'opus-x', name: '本机 Claude Code' });
  });
});

describe('same endpoint', () => {
  it.each([
    ['https://API.relay.test//', 'https://api.relay.test', true],
    ['', '', false],
    ['https://a.test/v1', 'https://a.test/v2', false],
  ])('%j and %j: %j', (a, b, want) => {
    expect(sameEndpoint({ baseUrl: a }, { baseUrl: b })).toBe(want);
  });
  it('is false when a record is missing', () => {
    expect(sameEndpoint(null, { baseUrl: 'https://a.test' })).toBe(false);
  });
});

describe('Claude Desktop preview', () => {
  const deepseek = { baseUrl: 'https://api.deepseek.com/', model: 'deepseek-v4-pro', defaultHaiku: 'deepseek-v4-flash', apiKey: 'sk' };

  it('a DeepSeek address without a path gains /anthropic and maps tiers to Claude ids', () => {
    const { useRoute, preview } = desktopPreview(deepseek);
    expect(useRoute).toBe(false);
    expect(preview).toEqual({
      inferenceProvider: 'gateway',
      inferenceGatewayBaseUrl: 'https://api.deepseek.com/anthropic',
      inferenceGatewayApiKey: MASKED_KEY,
      inferenceGatewayAuthScheme: 'bearer',
      inferenceModels: [
        { name: 'claude-opus-4-6', labelOverride: 'deepseek-v4-pro', supports1m: true },
        { name: 'claude-haiku-4-5', labelOverride: 'deepseek-v4-flash', supports1m: true },
      ],
    });
    expect(Object.keys(preview)).toEqual([
      'inferenceProvider',
      'inferenceGatewayBaseUrl',
      'inferenceGatewayApiKey',
      'inferenceGatewayAuthScheme',
      'inferenceModels',
    ]);
  });

  it('DeepSeek names: reasoner counts as pro, others as sonnet; another path is no DeepSeek record', () => {
    const r = desktopPreview({ baseUrl: 'https://api.deepseek.com/anthropic', model: 'deepseek-reasoner', defaultSonnet: 'deepseek-chat' });
    expect(r.preview.inferenceModels.map((m) => m.name)).toEqual(['claude-sonnet-4-6', 'claude-opus-4-6']);
    expect(desktopPreview({ baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat' }).useRoute).toBe(true);
  });

  it('the same models elsewhere go through the local route with the four aliases and bearer', () => {
    const { useRoute, preview } = desktopPreview({ ...deepseek, baseUrl: 'https://relay.test', authScheme: 'x-api-key' });
    expect(useRoute).toBe(true);
    expect(preview.inferenceGatewayBaseUrl).toBe(LOCAL_ROUTE_URL);
    expect(preview.inferenceGatewayAuthScheme).toBe('bearer');
    expect(preview.inferenceModels).toEqual([
      { name: 'claude-sonnet-4-6', labelOverride: 'deepseek-v4-pro' },
      { name: 'claude-opus-4-6', labelOverride: 'deepseek-v4-pro' },
      { name: 'claude-fable-5', labelOverride: 'deepseek-v4-pro' },
      { name: 'claude-haiku-4-5', labelOverride: 'deepseek-v4-flash' },
    ]);
  });

  it('no models: no route and no entries; no key: an empty key', () => {
    const r = desktopPreview({ baseUrl: 'https://relay.test', artifactPreviewIframeOrigin: ' https://files.test ' });
    expect(r.useRoute).toBe(false);
    expect(r.preview.inferenceModels).toEqual([]);
    expect(r.preview.inferenceGatewayApiKey).toBe('');
    expect(r.preview.artifactPreviewIframeOrigin).toBe('https://files.test');
  });

  it('Claude ids stay direct under their own names; 1M only for the boolean true', () => {
    const rec = { baseUrl: 'https://gw.test', model: 'claude-sonnet-4-6', defaultHaiku: 'claude-haiku-4-5', authScheme: 'x-api-key' };
    const on = desktopPreview({ ...rec, enable1mContext: true });
    expect(on.useRoute).toBe(false);
    expect(on.preview.inferenceGatewayAuthScheme).toBe('x-api-key');
    expect(on.preview.inferenceModels).toEqual([
      { name: 'claude-sonnet-4-6', labelOverride: 'claude-sonnet-4-6', supports1m: true, prefer1m: true },
      { name: 'claude-haiku-4-5', labelOverride: 'claude-haiku-4-5', supports1m: true, prefer1m: true },
    ]);
    const text = desktopPreview({ ...rec, enable1mContext: 'true' });
    expect(text.preview.inferenceModels.every((m) => !('supports1m' in m))).toBe(true);
  });

  it('an address that does not parse is kept as it is', () => {
    expect(desktopPreview({ baseUrl: 'api.deepseek.com', model: 'claude-x' }).preview.inferenceGatewayBaseUrl).toBe('api.deepseek.com');
  });
});

describe('Claude Code preview', () => {
  it('masks the key, keeps the address as typed and does not fall back to the main model', () => {
    expect(cliEnvPreview({ baseUrl: ' https://x.test/ ', authToken: 't', model: 'm[1m]', defaultOpus: 'o', enable1mContext: true })).toEqual({
      env: {
        ANTHROPIC_AUTH_TOKEN: MASKED_KEY,
        ANTHROPIC_BASE_URL: ' https://x.test/ ',
        ANTHROPIC_DEFAULT_HAIKU_MODEL: '',
        ANTHROPIC_DEFAULT_SONNET_MODEL: '',
        ANTHROPIC_DEFAULT_OPUS_MODEL: 'o[1m]',
        ANTHROPIC_DEFAULT_FABLE_MODEL: '',
        ANTHROPIC_MODEL: 'm[1m]',
      },
    });
    expect(cliEnvPreview({ model: 'm', enable1mContext: 'true' }).env.ANTHROPIC_MODEL).toBe('m');
    expect(cliEnvPreview({}).env.ANTHROPIC_AUTH_TOKEN).toBe('');
  });
});
