import { describe, expect, it } from 'vitest';
import { createBridge, getPathForFile, installBridge } from '../../src/shared/bridge';
import { desktopTransport, normaliseRejection } from '../../src/shared/transport';
import { fakeTransport, flush } from './fake_transport';

const P = { id: 'p1', name: 'x' };

// Each command method: how the screens call it, the command and the exact arguments sent.
const METHODS: Array<[string, unknown[], string, Record<string, unknown>]> = [
  ['detect', [], 'detect_all', {}],
  ['install', ['node', ''], 'install_tool', { id: 'node', expectedVersion: null }],
  ['getSoftwareReleases', [], 'get_software_releases', {}],
  ['getClaudeNpmUpdate', [], 'get_claude_npm_update', {}],
  ['createClaudeDesktopShortcut', [], 'create_claude_desktop_shortcut', {}],
  ['uninstall', ['git'], 'uninstall_tool', { id: 'git' }],
  ['openSource', ['vscode'], 'open_source', { id: 'vscode' }],
  ['installClaudeVscodeExtension', [], 'install_claude_vscode_extension', {}],
  ['uninstallClaudeVscodeExtension', [], 'uninstall_claude_vscode_extension', {}],
  ['detectClaudeDesktop', [], 'detect_claude_desktop', {}],
  ['prepareClaudeDesktopCode', [], 'prepare_claude_desktop_code', {}],
  ['installClaudeDesktop', ['', '1.46388.4.0'], 'install_claude_desktop', { installerPath: null, expectedVersion: '1.46388.4.0' }],
  ['uninstallClaudeDesktop', [], 'uninstall_claude_desktop', {}],
  ['detectClaudeDesktopLocalization', [], 'detect_claude_desktop_localization', {}],
  ['installClaudeDesktopLocalization', [], 'install_claude_desktop_localization', {}],
  ['restoreClaudeDesktopLocalization', [], 'restore_claude_desktop_localization', {}],
  ['detectCcSwitch', [], 'detect_cc_switch', {}],
  ['installCcSwitch', ['3.20.2'], 'install_cc_switch', { expectedVersion: '3.20.2' }],
  ['uninstallCcSwitch', [], 'uninstall_cc_switch', {}],
  ['detectClashVerge', [], 'detect_clash_verge', {}],
  ['installClashVerge', [''], 'install_clash_verge', { expectedVersion: null }],
  ['uninstallClashVerge', [], 'uninstall_clash_verge', {}],
  ['readClaudeConfig', [], 'read_claude_config', {}],
  ['writeClaudeConfig', [P], 'write_claude_config', { provider: P }],
  ['readModelConfig', [], 'read_model_config', {}],
  ['saveModelConfig', [{ version: 2 }], 'save_model_config', { snapshot: { version: 2 } }],
  ['localRouteStatus', [], 'local_route_status', {}],
  ['startLocalRoute', [], 'start_local_route', {}],
  ['stopLocalRoute', [], 'stop_local_route', {}],
  ['configureClaudeDesktop', [P], 'configure_claude_desktop', { provider: P }],
  ['setClaudeDesktopRoute', [{ enabled: false }], 'set_claude_desktop_route', { enabled: false, desktopProvider: null, cliProvider: null }],
  ['restoreClaudeDesktopOfficial', [], 'restore_claude_desktop_official', {}],
  ['fetchClaudeModels', [P], 'fetch_claude_models', { provider: P }],
  ['fetchProviderBalance', [P], 'fetch_provider_balance', { provider: P }],
  ['readPellowBalanceAuth', [], 'read_pellow_balance_auth', {}],
  ['authorizePellowBalance', [], 'authorize_pellow_balance', {}],
  ['refreshPellowBalance', [], 'refresh_pellow_balance', {}],
  ['getPellowUsage', [], 'get_pellow_usage', { cursor: null, limit: 30 }],
  ['disconnectPellowBalance', [], 'disconnect_pellow_balance', {}],
  ['inspectProxyResidue', [], 'inspect_proxy_residue', {}],
  ['cleanProxyResidue', ['scan-1', ['a', 'b']], 'clean_proxy_residue', { scanId: 'scan-1', itemIds: ['a', 'b'] }],
  ['restoreProxyResidue', ['backup-1'], 'restore_proxy_residue', { backupId: 'backup-1' }],
  ['inspectNetworkConnection', [], 'inspect_network_connection', {}],
  ['openExternal', ['https://example.test/'], 'open_external_url', { url: 'https://example.test/' }],
  ['openCcSwitchImport', ['ccswitch://x'], 'open_cc_switch_import', { url: 'ccswitch://x' }],
  ['importSkills', [''], 'import_skills', { sourcePath: null }],
  ['skillsStatus', [], 'skills_status', {}],
  ['mcpStatus', [], 'mcp_status', {}],
  ['queryVideoModels', ['https://r.test/v1', '', 'rev'], 'query_video_models', { baseUrl: 'https://r.test/v1', apiKey: null, revision: 'rev' }],
  ['installVideoMcp', [undefined, 'D:\\MCP'], 'install_video_mcp', { expectedVersion: null, installDirectory: 'D:\\MCP' }],
  ['checkMcpUpdate', [], 'check_mcp_update', {}],
  ['saveVideoMcp', [{ a: 1 }, 'rev'], 'save_video_mcp', { settings: { a: 1 }, revision: 'rev' }],
  ['removeVideoMcp', ['rev'], 'remove_video_mcp', { revision: 'rev' }],
  ['checkVideoMcp', [], 'check_video_mcp', {}],
  ['imageMcpStatus', [], 'image_mcp_status', {}],
  ['queryImageModels', ['https://r.test/v1', 'sk-1', 'rev'], 'query_image_models', { baseUrl: 'https://r.test/v1', apiKey: 'sk-1', revision: 'rev' }],
  ['saveImageMcp', [{ b: 2 }, 'rev'], 'save_image_mcp', { settings: { b: 2 }, revision: 'rev' }],
  ['removeImageMcp', ['rev'], 'remove_image_mcp', { revision: 'rev' }],
  ['checkImageMcp', ['rev'], 'check_image_mcp', { revision: 'rev' }],
  ['getInstallRoot', [], 'get_install_root', {}],
  ['setInstallRoot', ['D:\\Tools'], 'set_install_root', { path: 'D:\\Tools' }],
  ['checkUpdate', [], 'check_update', {}],
  ['downloadUpdate', [{ version: '1.0.19' }], 'download_update', { manifest: { version: '1.0.19' } }],
];

describe('command methods', () => {
  it('cover 63 commands, each once', () => {
    expect(METHODS).toHaveLength(63);
    expect(new Set(METHODS.map((m) => m[2])).size).toBe(63);
  });

  it.each(METHODS)('%s sends its command with the exact arguments', async (method, args, cmd, sent) => {
    const fake = fakeTransport(() => ({ ok: true }));
    const bridge = createBridge(fake.transport) as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
    await expect(bridge[method](...args)).resolves.toEqual({ ok: true });
    expect(fake.calls).toEqual([{ cmd, args: sent }]);
  });

  it.each([
    ['install with the id alone', (b: any) => b.install('node'), { id: 'node', expectedVersion: null }],
    ['install with a version', (b: any) => b.install('node', '22.11.0'), { id: 'node', expectedVersion: '22.11.0' }],
    ['getPellowUsage with a cursor', (b: any) => b.getPellowUsage({ cursor: 42, limit: 10 }), { cursor: 42, limit: 10 }],
    ['setClaudeDesktopRoute with both providers', (b: any) => b.setClaudeDesktopRoute({ enabled: true, desktopProvider: P, cliProvider: P }), { enabled: true, desktopProvider: P, cliProvider: P }],
    ['importSkills with a folder', (b: any) => b.importSkills('/home/u/skills'), { sourcePath: '/home/u/skills' }],
  ])('%s', async (_name, run, sent) => {
    const fake = fakeTransport();
    await run(createBridge(fake.transport));
    expect(fake.calls[0].args).toEqual(sent);
  });

  it('rejects with the error text itself, never an object', async () => {
    const fake = fakeTransport(() => {
      throw '请先选择安装路径';
    });
    await expect(createBridge(fake.transport).install('git')).rejects.toBe('请先选择安装路径');
  });
});

describe('event subscriptions', () => {
  const EVENTS: Array<[string, string, boolean]> = [
    ['onOpenBalanceHome', 'corvane:open-balance-home', true],
    ['onClaudeDesktopProgress', 'corvane:claude-desktop-progress', false],
    ['onPellowBalance', 'pellow-balance-result', false],
    ['onUpdateProgress', 'corvane:update-progress', false],
    ['onClaudeVscodeProgress', 'corvane:claude-vscode-progress', false],
  ];

  it.each(EVENTS)('%s hears %s', async (method, event, whole) => {
    const fake = fakeTransport();
    const got: unknown[] = [];
    const stop = (createBridge(fake.transport) as any)[method]((v: unknown) => got.push(v));
    fake.completeRegistrations();
    await flush();
    fake.emit(event, { message: 'x' });
    expect(got).toEqual([whole ? { event, id: 1, payload: { message: 'x' } } : { message: 'x' }]);
    stop();
    fake.emit(event, { message: 'y' });
    expect(got).toHaveLength(1);
    expect(fake.listenerCount(event)).toBe(0);
  });

  it('a subscription ended before its registration completed hears nothing and leaves no listener', async () => {
    const fake = fakeTransport();
    const got: unknown[] = [];
    const stop = createBridge(fake.transport).onUpdateProgress((v) => got.push(v));
    stop();
    fake.completeRegistrations();
    await flush();
    fake.emit('corvane:update-progress', { percent: 50 });
    expect(got).toEqual([]);
    expect(fake.listenerCount('corvane:update-progress')).toBe(0);
  });
});

describe('pickers', () => {
  it.each([
    ['selectMcpInstallDirectory', { title: '选择组件存放文件夹（会创建 corvane-video 子目录）', directory: true, multiple: false }],
    ['selectSkillsFolder', { title: '选择 Skills 文件夹', directory: true, multiple: false }],
    ['selectClaudeDesktopInstaller', { title: '选择 Claude Desktop 离线安装包', directory: false, multiple: false, filters: [{ name: 'MSIX 安装包', extensions: ['msix'] }] }],
    ['selectInstallRoot', { title: '选择软件安装目录', directory: true, multiple: false }],
  ])('%s opens the dialog with frozen options', async (method, options) => {
    let seen: any;
    const fake = fakeTransport((_cmd, args) => {
      seen = args.options;
      return 'D:\\Chosen';
    });
    await expect((createBridge(fake.transport) as any)[method]()).resolves.toBe('D:\\Chosen');
    expect(fake.calls[0].cmd).toBe('plugin:dialog|open');
    expect(seen).toEqual(options);
    expect(Object.isFrozen(seen)).toBe(true);
  });

  it('a cancelled dialog resolves with null', async () => {
    const fake = fakeTransport(() => null);
    await expect(createBridge(fake.transport).selectInstallRoot()).resolves.toBeNull();
  });
});

describe('getPathForFile', () => {
  it.each([
    ['a path text', 'C:\\skills\\a', 'C:\\skills\\a'],
    ['a file with a path', { path: '/tmp/x.md', name: 'x.md' }, '/tmp/x.md'],
    ['a file with a name only', { name: 'x.md' }, 'x.md'],
    ['neither path nor name', {}, ''],
    ['nothing', undefined, ''],
  ])('%s', (_n, file, want) => {
    expect(getPathForFile(file)).toBe(want);
  });
});

describe('installing the bridge', () => {
  it('leaves an existing corvaneDesktop in place and adds nothing', () => {
    const existing = { mine: true };
    const win = { corvaneDesktop: existing } as unknown as Window;
    const fake = fakeTransport();
    expect(installBridge(win, fake.transport)).toBe(existing);
    expect((win as any).corvaneDesktop).toBe(existing);
    expect(Object.keys(win)).toEqual(['corvaneDesktop']);
  });

  it('without a transport defines nothing', () => {
    const win = {} as Window;
    expect(installBridge(win, null)).toBeUndefined();
    expect('corvaneDesktop' in win).toBe(false);
  });

  it('with a transport installs one object that cannot be replaced', () => {
    const win = {} as Window;
    const b = installBridge(win, fakeTransport().transport)!;
    expect(b.isDesktop).toBe(true);
    expect(typeof b.runtime).toBe('string');
    expect(() => {
      (win as any).corvaneDesktop = {};
    }).toThrow();
    expect(win.corvaneDesktop).toBe(b);
  });
});

describe('the program transport', () => {
  it('is missing without the message handler', () => {
    expect(desktopTransport({} as Window)).toBeNull();
  });

  it('posts {id, cmd, args}, settles each call by its id and delivers events to listeners', async () => {
    const posted: any[] = [];
    const win: any = { webkit: { messageHandlers: { corvane: { postMessage: (m: any) => posted.push(m) } } } };
    const t = desktopTransport(win as Window)!;
    const root = t.invoke('get_install_root', {});
    const bad = t.invoke('bad');
    expect(posted.map((m) => [m.cmd, m.args])).toEqual([
      ['get_install_root', {}],
      ['bad', {}],
    ]);
    expect(typeof posted[0].id).toBe('string');
    expect(posted[0].id).not.toBe(posted[1].id);
    // Answers in another order than the calls.
    win.__corvaneAnswer(posted[1].id, false, '未知命令');
    win.__corvaneAnswer(posted[0].id, true, '"D:\\\\Corvane"');
    await expect(root).resolves.toBe('D:\\Corvane');
    await expect(bad).rejects.toBe('未知命令');
    const got: unknown[] = [];
    const stop = await t.listen('corvane:update-progress', (e) => got.push(e.payload));
    win.__corvaneEvent('corvane:update-progress', { percent: 10 });
    win.__corvaneEvent('other', {});
    stop();
    win.__corvaneEvent('corvane:update-progress', { percent: 20 });
    expect(got).toEqual([{ percent: 10 }]);
  });

  it.each([
    ['a text', 'x', 'x'],
    ['an error', new Error('y'), 'y'],
    ['an object with message', { message: 'z' }, 'z'],
  ])('normaliseRejection of %s', (_n, v, want) => {
    expect(normaliseRejection(v)).toBe(want);
  });
});
