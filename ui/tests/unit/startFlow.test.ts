import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { updateCheckIntervalMs } from '../../src/constants';
import type { Account, UpdateStatus } from '../../src/records';
import { chooseScreen, StartFlow, type RootCommands, type RootState } from '../../src/root/startFlow';

const account: Account = { zelvikId: '100001', nick: 'Steve', uuid: '00000000-0000-3000-8000-000000000000' };
const release = (latest: string, more: Partial<UpdateStatus> = {}): UpdateStatus => ({
  status: 'available', downloadPage: 'https://zelvikrp.ru/launcher', current: '1.0.6', latest, mandatory: false,
  notes: null, error: '', ...more,
});
const latest: UpdateStatus = { status: 'latest', downloadPage: '', current: '1.0.6', latest: '', mandatory: false, notes: null, error: '' };
const offline: UpdateStatus = { ...latest, status: 'offline', error: 'сайт недоступен' };

type Answer<T> = { ok: T } | { err: unknown };

// The root's commands answering from queues; every call is recorded.
function fakeCommands(answers: {
  inShell?: boolean;
  notice?: Answer<string | null>;
  checks?: readonly Answer<UpdateStatus>[];
  session?: Answer<Account | null>;
}) {
  const calls: string[] = [];
  const settle = <T>(name: string, answer: Answer<T> | undefined): Promise<T> => {
    calls.push(name);
    if (!answer) return new Promise(() => {});
    return 'ok' in answer ? Promise.resolve(answer.ok) : Promise.reject(answer.err);
  };
  const checks = [...(answers.checks ?? [])];
  const commands: RootCommands = {
    inShell: () => answers.inShell ?? true,
    updateNotice: () => settle('update_notice', answers.notice ?? { ok: null }),
    updateCheck: () => settle('update_check', checks.length > 1 ? checks.shift() : checks[0]),
    zelvikSession: () => settle('zelvik_session', answers.session ?? { ok: null }),
    zelvikLogout: () => settle('zelvik_logout', { err: 'Сервер ZELVIK ID недоступен: нет связи' }),
  };
  return { commands, calls };
}

function run(answers: Parameters<typeof fakeCommands>[0]) {
  const { commands, calls } = fakeCommands(answers);
  let state: RootState | undefined;
  const flow = new StartFlow(commands, (s) => { state = s; });
  flow.start();
  return { flow, calls, state: () => state ?? flow.current, screen: () => chooseScreen(state ?? flow.current) };
}

const settled = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the start sequence', () => {
  it.each([
    ['no release and a saved session', { checks: [{ ok: latest }], session: { ok: account } },
      'main', ['update_notice', 'update_check', 'zelvik_session'], ''],
    ['no release and no session', { checks: [{ ok: latest }], session: { ok: null } },
      'auth', ['update_notice', 'update_check', 'zelvik_session'], ''],
    ['the session check failing', { checks: [{ ok: latest }], session: { err: 'Сервер ZELVIK ID недоступен: тайм-аут' } },
      'auth', ['update_notice', 'update_check', 'zelvik_session'], 'Сервер ZELVIK ID недоступен: тайм-аут'],
    ['the update check offline', { checks: [{ ok: offline }], session: { ok: account } },
      'main', ['update_notice', 'update_check', 'zelvik_session'], ''],
    ['the update check failing', { checks: [{ err: 'Command update_check not found' }], session: { ok: null } },
      'auth', ['update_notice', 'update_check', 'zelvik_session'], ''],
    ['updates skipped by the admin', { checks: [{ ok: { ...latest, status: 'skipped' } }], session: { ok: account } },
      'main', ['update_notice', 'update_check', 'zelvik_session'], ''],
    ['a release available', { checks: [{ ok: release('1.0.7') }], session: { ok: account } },
      'update', ['update_notice', 'update_check'], ''],
    ['a mandatory release available', { checks: [{ ok: release('2.0.0', { mandatory: true }) }], session: { ok: account } },
      'update', ['update_notice', 'update_check'], ''],
    ['outside the shell', { inShell: false }, 'auth', [], ''],
  ] as const)('%s: %s screen after %j', async (_, answers, screen, calls, signInNotice) => {
    const flow = run(answers);
    await settled();
    expect(flow.screen()).toBe(screen);
    expect(flow.calls).toEqual(calls);
    expect(flow.state().signInNotice).toBe(signInNotice);
  });

  it('shows the boot screen until the update check answers', async () => {
    const flow = run({ checks: [], session: { ok: account } });
    await settled();
    expect(flow.screen()).toBe('boot');
    expect(flow.calls).toEqual(['update_notice', 'update_check']);
  });

  it.each([
    [{ ok: '1.0.7' }, 'Лаунчер обновлён до версии 1.0.7'],
    [{ ok: null }, ''],
    [{ ok: '' }, ''],
    [{ err: 'нет' }, ''],
  ] as const)('turns the update notice %j into %j', async (notice, text) => {
    const flow = run({ notice, checks: [{ ok: latest }], session: { ok: account } });
    await settled();
    expect(flow.state().notice).toBe(text);
    flow.flow.noticeSeen();
    expect(flow.state().notice).toBe('');
  });

  it('starts no session check when the root is gone before the update check answers', async () => {
    let answer!: (status: UpdateStatus) => void;
    const { commands, calls } = fakeCommands({ session: { ok: account } });
    commands.updateCheck = () => { calls.push('update_check'); return new Promise((r) => { answer = r; }); };
    const flow = new StartFlow(commands, () => {});
    flow.start();
    flow.stop();
    answer(latest);
    await settled();
    expect(calls).toEqual(['update_notice', 'update_check']);
  });
});

describe('skipping a release', () => {
  it('runs the session check once; the periodic check ignores the skipped version, a newer one comes back', async () => {
    const flow = run({
      checks: [{ ok: release('1.0.7') }, { ok: release('1.0.7') }, { ok: release('1.0.8') }],
      session: { ok: account },
    });
    await settled();
    expect(flow.screen()).toBe('update');
    flow.flow.skip();
    await settled();
    expect(flow.screen()).toBe('main');
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs);
    expect(flow.screen()).toBe('main');
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs);
    expect(flow.screen()).toBe('update');
    expect(flow.state().releaseToInstall?.latest).toBe('1.0.8');
    flow.flow.skip();
    expect(flow.screen()).toBe('main');
    expect(flow.calls.filter((c) => c === 'zelvik_session')).toHaveLength(1);
  });

  it('a manual check still offers the skipped version', async () => {
    const flow = run({ checks: [{ ok: release('1.0.7') }], session: { ok: account } });
    await settled();
    flow.flow.skip();
    await settled();
    await expect(flow.flow.checkUpdatesByHand()).resolves.toBe('Найдена версия 1.0.7 — устанавливаем…');
    expect(flow.screen()).toBe('update');
  });
});

describe('a release found while a game is busy', () => {
  it('is held with the pending line until the main screen reports idle; a newer one replaces it', async () => {
    const flow = run({
      checks: [{ ok: latest }, { ok: release('1.0.7') }, { ok: release('1.0.8') }],
      session: { ok: account },
    });
    await settled();
    flow.flow.reportBusy(true);
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs);
    expect(flow.screen()).toBe('main');
    expect(flow.state().pendingRelease?.latest).toBe('1.0.7');
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs);
    expect(flow.state().pendingRelease?.latest).toBe('1.0.8');
    flow.flow.reportBusy(false);
    expect(flow.screen()).toBe('update');
    expect(flow.state().releaseToInstall?.latest).toBe('1.0.8');
    expect(flow.state().pendingRelease).toBeNull();
  });

  it('replaces the sign-in screen when found by the periodic check', async () => {
    const flow = run({ checks: [{ ok: latest }, { ok: release('1.0.7') }], session: { ok: null } });
    await settled();
    expect(flow.screen()).toBe('auth');
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs - 1);
    expect(flow.screen()).toBe('auth');
    await vi.advanceTimersByTimeAsync(1);
    expect(flow.screen()).toBe('update');
  });

  it('under the update screen a new answer only changes what it shows', async () => {
    const flow = run({ checks: [{ ok: release('1.0.7') }, { ok: release('1.0.8') }] });
    await settled();
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs);
    expect(flow.screen()).toBe('update');
    expect(flow.state().releaseToInstall?.latest).toBe('1.0.8');
    expect(flow.calls).toEqual(['update_notice', 'update_check', 'update_check']);
  });
});

describe('the manual update check', () => {
  it.each([
    ['available while idle', release('1.0.7'), false, 'Найдена версия 1.0.7 — устанавливаем…', 'update'],
    ['available while busy', release('1.0.7'), true, 'Найдена версия 1.0.7 — установится после выхода из игры.', 'main'],
    ['skipped by the admin', { ...latest, status: 'skipped' }, false, 'Проверка обновлений выключена в режиме администратора.', 'main'],
    ['latest', latest, false, 'У вас последняя версия — 1.0.6.', 'main'],
  ] as const)('%s: %s', async (_, answer, busy, text, screen) => {
    const flow = run({ checks: [{ ok: latest }, { ok: answer }], session: { ok: account } });
    await settled();
    flow.flow.reportBusy(busy);
    await expect(flow.flow.checkUpdatesByHand()).resolves.toBe(text);
    expect(flow.screen()).toBe(screen);
  });

  it('fails with the offline reason, and passes a failed command on unchanged', async () => {
    const flow = run({ checks: [{ ok: latest }, { ok: offline }, { err: 'Command update_check not allowed by ACL' }], session: { ok: account } });
    await settled();
    await expect(flow.flow.checkUpdatesByHand()).rejects.toBe('Не удалось проверить: сайт недоступен');
    await expect(flow.flow.checkUpdatesByHand()).rejects.toBe('Command update_check not allowed by ACL');
  });
});

describe('signing out', () => {
  it('clears the account even when the logout fails and keeps the boot notice; no second session check', async () => {
    const flow = run({ checks: [{ ok: latest }], session: { err: 'Ошибка сервера ZELVIK ID (502)' } });
    await settled();
    flow.flow.setAccount(account);
    expect(flow.screen()).toBe('main');
    await flow.flow.signOut();
    expect(flow.screen()).toBe('auth');
    expect(flow.state().signInNotice).toBe('Ошибка сервера ZELVIK ID (502)');
    expect(flow.calls).toEqual(['update_notice', 'update_check', 'zelvik_session', 'zelvik_logout']);
  });
});
