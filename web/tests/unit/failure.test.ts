import { describe, expect, it } from 'vitest';
import { failureText } from '../../src/shared/failure';
import { failureTextOf } from '../../src/main/notifications/humanize';

describe('failureText', () => {
  it.each([
    ['a text', '磁盘已满', undefined, '磁盘已满'],
    ['an Error', new Error('连接失败'), undefined, '连接失败'],
    ['an answer with a message', { ok: false, message: '保存失败' }, undefined, '保存失败'],
    ['a message that is not text', { message: 5 }, undefined, '[object Object]'],
    ['a number', 42, undefined, '42'],
    ['null', null, undefined, 'null'],
    ['an empty text with a fallback', '', '读取失败', '读取失败'],
    ['an empty message with a fallback', { message: '' }, '读取失败', '读取失败'],
    ['nothing readable with a fallback', { code: 1 }, '读取失败', '读取失败'],
    ['a text with a fallback', '超时', '读取失败', '超时'],
  ])('%s', (_name, failure, fallback, want) => {
    expect(failureText(failure, fallback)).toBe(want);
  });

  it('the toast reader also takes a process failure\'s stderr, and nothing for the rest', () => {
    expect(failureTextOf({ stderr: 'npm ERR! 404' })).toBe('npm ERR! 404');
    expect(failureTextOf({ message: 'm', stderr: 's' })).toBe('m');
    expect(failureTextOf({ message: '', stderr: 's' })).toBe('');
    expect(failureTextOf(undefined)).toBe('');
    expect(failureTextOf(7)).toBe('');
  });
});
