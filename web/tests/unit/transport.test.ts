import { afterEach, describe, expect, it, vi } from 'vitest';
import { CALL_LIMITS, CallTable, desktopTransport, noAnswerText, NOT_JSON_ANSWER } from '../../src/shared/transport';

const random = (bytes: Uint8Array) => globalThis.crypto.getRandomValues(bytes);

// A window whose engine records what the page posts; `answer` plays the back end's script.
function engineWindow(kind: 'webkit' | 'webview2' = 'webkit') {
  const posted: any[] = [];
  const port = { postMessage: (m: any) => void posted.push(JSON.parse(JSON.stringify(m))) };
  const win: any = kind === 'webkit' ? { webkit: { messageHandlers: { corvane: port } } } : { chrome: { webview: port } };
  const answer = (id: unknown, ok: boolean, text: string) => win.__corvaneAnswer(id, ok, text);
  return { win, posted, answer };
}

const big = 'x'.repeat(16 * 1024 * 1024);

describe('the page transport', () => {
  it.each([
    ['16 MiB', JSON.stringify(big), big],
    ['line and paragraph separators', '"a\u2028b\u2029c"', 'a\u2028b\u2029c'],
    ['a closing script tag', '"</script><script>"', '</script><script>'],
    ['quotes and backslashes', String.raw`"\"'\\\\\n"`, '"\'\\\\\n'],
    ['lone surrogate escapes', String.raw`["\ud800","\udfff","\ud83d\ude00"]`, ['\ud800', '\udfff', '\u{1f600}']],
    ['NUL escapes', String.raw`{"a\u0000":"\u0000b"}`, { 'a\u0000': '\u0000b' }],
    ['null', 'null', null],
    ['a key that is the prototype of object literals', '{"__proto__":{"x":1}}', JSON.parse('{"__proto__":{"x":1}}')],
  ])('answers %s unchanged', async (_name, text, want) => {
    const { win, posted, answer } = engineWindow();
    const pending = desktopTransport(win)!.invoke('models', {});
    answer(posted[0].id, true, text);
    const got = await pending;
    expect(got).toEqual(want);
    if (typeof want === 'string') expect(got === want).toBe(true);
  });

  it('speaks the same protocol through WebView2', async () => {
    const { win, posted, answer } = engineWindow('webview2');
    const pending = desktopTransport(win)!.invoke('get_install_root', { a: [1] });
    expect(posted).toEqual([{ id: posted[0].id, cmd: 'get_install_root', args: { a: [1] } }]);
    answer(posted[0].id, true, '"D:\\\\x"');
    await expect(pending).resolves.toBe('D:\\x');
  });

  it('settles every call with exactly its own answer, in any order', async () => {
    const { win, posted, answer } = engineWindow();
    const t = desktopTransport(win)!;
    const calls = Array.from({ length: 300 }, (_, i) => t.invoke('n', { i }));
    const order = posted.map((m, i) => ({ m, i })).sort((a, b) => ((a.i * 7919) % 300) - ((b.i * 7919) % 300));
    for (const { m } of order) answer(m.id, m.args.i % 5 !== 0, m.args.i % 5 !== 0 ? JSON.stringify({ i: m.args.i }) : `e${m.args.i}`);
    const results = await Promise.allSettled(calls);
    results.forEach((r, i) => {
      if (i % 5 === 0) expect(r).toEqual({ status: 'rejected', reason: `e${i}` });
      else expect(r).toEqual({ status: 'fulfilled', value: { i } });
    });
  });

  it('ignores answers of another document, a repeated answer and unknown ids', async () => {
    const { win, posted, answer } = engineWindow();
    const t = desktopTransport(win)!;
    const pending = t.invoke('x');
    // The document before a reload used the same counter, but not the same random part.
    const other = new CallTable(random);
    let stale = '';
    void other.call((m) => void (stale = m.id), 'x', {}).catch(() => undefined);
    expect(stale).not.toBe(posted[0].id);
    answer(stale, true, '"stale"');
    answer(1, true, '"number"');
    answer(undefined, true, '"none"');
    answer(posted[0].id, true, '"mine"');
    answer(posted[0].id, true, '"again"');
    await expect(pending).resolves.toBe('mine');
  });

  it('rejects an answer that is not JSON and a call the engine refuses, leaving nothing waiting', async () => {
    const table = new CallTable(random);
    let id = '';
    const notJson = table.call((m) => void (id = m.id), 'x', {});
    table.answer(id, true, '{"a":');
    await expect(notJson).rejects.toBe(NOT_JSON_ANSWER);
    const refused = table.call(() => {
      throw new Error("commands are accepted only from the main frame of the program's own pages");
    }, 'x', {});
    await expect(refused).rejects.toBe("commands are accepted only from the main frame of the program's own pages");
    expect(table.size).toBe(0);
  });

  it('hands answers it does not know to the resolver installed before it', async () => {
    const { win, posted, answer } = engineWindow();
    const seen: unknown[] = [];
    win.__corvaneAnswer = (id: unknown) => seen.push(id);
    const pending = desktopTransport(win)!.invoke('x');
    answer('someone-else', true, '1');
    answer(posted[0].id, true, '2');
    await expect(pending).resolves.toBe(2);
    expect(seen).toEqual(['someone-else']);
  });

  describe('a call nobody answers', () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it('is given up after its command\'s limit with a Chinese text, and a late answer changes nothing', async () => {
      vi.useFakeTimers();
      const table = new CallTable(random, { ordinaryMs: 1000, longMs: 5000, isLong: (cmd) => cmd === 'install_tool' });
      const ids: string[] = [];
      const post = (m: { id: string }) => void ids.push(m.id);
      const ordinary = table.call(post, 'detect_all', {});
      const long = table.call(post, 'install_tool', {});
      const answered = table.call(post, 'read_model_config', {});
      const states: string[] = [];
      ordinary.catch((e) => states.push(`ordinary ${e}`));
      long.catch((e) => states.push(`long ${e}`));
      table.answer(ids[2], true, '{"ok":1}');
      await expect(answered).resolves.toEqual({ ok: 1 });
      await vi.advanceTimersByTimeAsync(999);
      expect(states).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(states).toEqual([`ordinary ${noAnswerText(1000)}`]);
      expect(noAnswerText(1000)).toBe('程序在 1 分钟内没有应答，操作已停止等待，请重试或重新打开 Corvane');
      expect(table.answer(ids[0], true, '1')).toBe(false);
      await vi.advanceTimersByTimeAsync(4000);
      await expect(long).rejects.toBe(noAnswerText(5000));
      expect(table.size).toBe(0);
      // The answered call's timer was cleared: nothing is left to fire.
      expect(vi.getTimerCount()).toBe(0);
    });

    it.each([
      ['install_tool', true],
      ['uninstall_clash_verge', true],
      ['download_update', true],
      ['prepare_claude_desktop_code', true],
      ['import_skills', true],
      ['configure_claude_desktop', true],
      ['clean_proxy_residue', true],
      ['restore_claude_desktop_localization', true],
      ['create_claude_desktop_shortcut', true],
      ['plugin:dialog|open', true],
      ['detect_all', false],
      ['fetch_claude_models', false],
      ['read_model_config', false],
      ['plugin:app|version', false],
    ])('%s waits as a long command: %s', (cmd, long) => {
      expect(CALL_LIMITS.isLong(cmd)).toBe(long);
    });

    it('gives an ordinary command longer than the longest HTTP request of the back end', () => {
      // The back end's request limit (common settings: http_request_timeout) is 10 minutes.
      expect(CALL_LIMITS.ordinaryMs).toBeGreaterThan(10 * 60_000);
      expect(CALL_LIMITS.longMs).toBeGreaterThanOrEqual(60 * 60_000);
    });
  });
});
