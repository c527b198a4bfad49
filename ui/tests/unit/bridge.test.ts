import { afterEach, describe, expect, it, vi } from 'vitest';
import * as bridge from '../../src/bridge';
import type { EventRecord, ShellBridge } from '../../src/shell';

function installBridge() {
  const calls: [string, Record<string, unknown>][] = [];
  const handlers = new Map<number, (record: EventRecord) => void>();
  const unlistened: number[] = [];
  const shell: ShellBridge = {
    label: 'main',
    invoke: async (command, args) => {
      calls.push([command, args]);
      return null;
    },
    listen: async (_event, handler) => {
      const id = handlers.size + 1;
      handlers.set(id, handler);
      return id;
    },
    unlisten: async (_event, id) => {
      unlistened.push(id);
    },
    minimize: async () => {},
    close: async () => {},
  };
  vi.stubGlobal('window', { __ZELVIK__: shell });
  return { calls, handlers, unlistened };
}

afterEach(() => vi.unstubAllGlobals());

describe('command operations', () => {
  it('send exactly the argument objects the native side decodes', async () => {
    const { calls } = installBridge();
    await bridge.zelvikLogin('nick', 'pw');
    await bridge.zelvikLogin('nick', 'pw', null);
    await bridge.announcements();
    await bridge.securityCall('/zelvik/security');
    await bridge.zelvikRegister('nick', 'pw', null);
    await bridge.adminRename('18446744073709551615', 'New_Nick', 'причина');
    await bridge.verifyFiles(true);
    await bridge.appVersion();
    expect(calls).toEqual([
      ['zelvik_login', { login: 'nick', password: 'pw', otp: null }],
      ['zelvik_login', { login: 'nick', password: 'pw', otp: null }],
      ['announcements', { refresh: false }],
      ['security_call', { path: '/zelvik/security', body: {} }],
      ['zelvik_register', { nick: 'nick', password: 'pw', claimCode: null }],
      ['admin_rename', { zelvikId: '18446744073709551615', newNick: 'New_Nick', reason: 'причина' }],
      ['verify_files', { modsOnly: true }],
      ['app_version', {}],
    ]);
  });

  it('fail with the web view error outside the shell', async () => {
    vi.stubGlobal('window', {});
    expect(bridge.inShell()).toBe(false);
    const failure = await bridge.play().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(bridge.errorText(failure)).toBe((failure as Error).message);
  });
});

describe('listenEvent', () => {
  it('hands the payload alone to the handler and ends the subscription', async () => {
    const { handlers, unlistened } = installBridge();
    const seen: unknown[] = [];
    const stop = await bridge.listenEvent<{ pct: number }>('launch-progress', (p) => seen.push(p));
    handlers.get(1)!({ event: 'launch-progress', id: 1, payload: { pct: 5 } });
    stop();
    expect(seen).toEqual([{ pct: 5 }]);
    expect(unlistened).toEqual([1]);
  });

  it('subscribes nothing outside the shell and still gives a function', async () => {
    vi.stubGlobal('window', {});
    const stop = await bridge.listenEvent('game-exit', () => {});
    expect(() => stop()).not.toThrow();
  });
});

describe('errorText', () => {
  it.each([
    ['[2fa]Нужен код', '[2fa]Нужен код'],
    [new Error('Сервер недоступен'), 'Сервер недоступен'],
    [42, 'Неизвестная ошибка'],
    [null, 'Неизвестная ошибка'],
    [{ message: 'x' }, 'Неизвестная ошибка'],
  ])('of %o is %s', (reason, text) => {
    expect(bridge.errorText(reason)).toBe(text);
  });
});

describe('the page and the native dispatcher', () => {
  it('know the same 35 commands', async () => {
    const { readFileSync } = await import('node:fs');
    const table = readFileSync(new URL('../../../src/commands/command_table.cpp', import.meta.url), 'utf8');
    const native = [...table.matchAll(/\{"([a-z_]+)", (?:Sync|Async),/g)].map((m) => m[1]).sort();
    const { calls } = installBridge();
    const operations = Object.entries(bridge).filter(
      ([name, value]) => typeof value === 'function' && !['inShell', 'listenEvent', 'errorText'].includes(name),
    );
    for (const [, operation] of operations) await (operation as (...a: unknown[]) => Promise<unknown>)('x', 'y', 'z');
    expect(native).toHaveLength(35);
    expect(calls.map(([command]) => command).sort()).toEqual(native);
  });
});
