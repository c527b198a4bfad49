import { describe, expect, it } from 'vitest';
import {
  initialLaunchState, nextLaunchState, percentage, playButton, statusLook, type LaunchEvent, type LaunchState,
} from '../../src/main/launchState';

const run = (events: LaunchEvent[], from: LaunchState = initialLaunchState(0)) => events.reduce(nextLaunchState, from);
const crash = { game: 1, profile: 'zelvik', reason: 'Не хватило памяти.', tail: 'java.lang.OutOfMemoryError', kind: 'memory',
  cause: '', report: 'sending' as const };
const exit = (game: number | null = 1): LaunchEvent => ({ kind: 'game-exit', game });

describe('the launch phase', () => {
  it.each<[string, LaunchEvent[], Partial<LaunchState>]>([
    ['a press launches', [{ kind: 'play-pressed' }], { phase: 'launching', progress: null }],
    ['a successful answer runs from its time', [{ kind: 'play-pressed' }, { kind: 'progress', progress: { pct: 50, msg: 'x' } },
      { kind: 'play-answered', at: 7000 }], { phase: 'running', progress: null, startedAt: 7000, now: 7000 }],
    ['a failed answer (a cancelled launch too) returns to idle with the text', [{ kind: 'play-pressed' },
      { kind: 'play-failed', text: 'Установка отменена' }], { phase: 'idle', lastError: 'Установка отменена', progress: null }],
    ['the game\'s end returns to idle from running', [{ kind: 'play-pressed' }, { kind: 'play-answered', at: 1 },
      exit()], { phase: 'idle', startedAt: null, progress: null }],
    ['a game that ends before the answer leaves no running phase behind', [{ kind: 'play-pressed' }, exit(),
      { kind: 'game-crash', crash }, { kind: 'play-answered', at: 5 }], { phase: 'idle', startedAt: null, lastCrash: crash }],
    ['the next launch after an early end runs normally', [{ kind: 'play-pressed' }, exit(),
      { kind: 'play-answered', at: 5 }, { kind: 'play-pressed' }, { kind: 'play-answered', at: 9 }], { phase: 'running', startedAt: 9 }],
    ['an early end of a launch that then fails is forgotten', [{ kind: 'play-pressed' }, exit(),
      { kind: 'play-failed', text: 'Запуск отменён' }, { kind: 'play-pressed' }, { kind: 'play-answered', at: 3 }],
    { phase: 'running', lastError: '' }],
    ['a game found running on appearance runs from then', [{ kind: 'found-running', at: 42 }], { phase: 'running', startedAt: 42 }],
    ['a game found running changes nothing once a launch started', [{ kind: 'play-pressed' }, { kind: 'found-running', at: 42 }],
      { phase: 'launching', startedAt: null }],
    ['a second press while launching changes nothing', [{ kind: 'play-pressed' }, { kind: 'progress', progress: { pct: 3, msg: 'm' } },
      { kind: 'play-pressed' }], { phase: 'launching', progress: { pct: 3, msg: 'm' } }],
    ['a failed stop is kept while the game runs', [{ kind: 'found-running', at: 1 }, { kind: 'failed', text: 'Запущенной игры нет' }],
      { phase: 'running', lastError: 'Запущенной игры нет' }],
  ])('%s', (_name, events, expected) => {
    expect(run(events)).toMatchObject(expected);
  });

  it('a press clears the last failure, warning and crash', () => {
    const before = run([{ kind: 'failed', text: 'сбой' }, { kind: 'warning', text: 'старая Java' }, exit(),
      { kind: 'game-crash', crash }]);
    expect(run([{ kind: 'play-pressed' }], before)).toMatchObject({ lastError: '', launchWarning: '', lastCrash: null });
  });
});

// A crash is analysed after its game's end and may arrive late: it belongs to
// the game whose end the bar took, and the report's verdict to that crash.
describe('the crash of which game', () => {
  const later = { ...crash, game: 2, reason: 'Краш второй игры.' };
  it.each<[string, LaunchEvent[], Partial<LaunchState>]>([
    ['the crash of the game that just ended is shown', [exit(1), { kind: 'game-crash', crash }], { lastCrash: crash }],
    ['a late crash of the game before does not stick to a new launch',
      [{ kind: 'found-running', at: 1 }, exit(1), { kind: 'play-pressed' }, { kind: 'game-crash', crash },
        { kind: 'play-answered', at: 5 }, exit(2)], { phase: 'idle', lastCrash: null }],
    ['…nor to the new game\'s own end before its crash', [exit(1), { kind: 'play-pressed' }, { kind: 'play-answered', at: 5 },
      exit(2), { kind: 'game-crash', crash }, { kind: 'game-crash', crash: later }], { lastCrash: later }],
    ['a crash of another game than the one that ended is ignored', [exit(2), { kind: 'game-crash', crash }], { lastCrash: null }],
    ['a crash that names no game is ignored', [exit(1), { kind: 'game-crash', crash: { reason: 'r', tail: '' } }], { lastCrash: null }],
    ['an end that names no game lets no crash in', [exit(null), { kind: 'game-crash', crash }], { lastCrash: null }],
    ['the report of the shown crash was sent', [exit(1), { kind: 'game-crash', crash }, { kind: 'crash-report', game: 1, sent: true }],
      { lastCrash: { ...crash, report: 'sent' } }],
    ['the report of the shown crash was not sent', [exit(1), { kind: 'game-crash', crash },
      { kind: 'crash-report', game: 1, sent: false }], { lastCrash: { ...crash, report: 'failed' } }],
    ['the verdict on another game\'s report changes nothing', [exit(1), { kind: 'game-crash', crash },
      { kind: 'crash-report', game: 2, sent: false }], { lastCrash: crash }],
  ])('%s', (_name, events, expected) => {
    expect(run(events)).toMatchObject(expected);
  });
});

describe('what the play bar shows', () => {
  const launching = (progress: LaunchState['progress']) => ({ ...initialLaunchState(0), phase: 'launching' as const, progress });
  it.each([
    [null, 'Загрузка', 'Готовим игру…', 'moving'],
    [{ pct: null, msg: null }, '0%', 'Готовим игру…', 2],
    [{ pct: 0.4, msg: '' }, '0%', '', 2],
    [{ pct: 40, msg: 'Скачиваем библиотеки… 40%' }, '40%', 'Скачиваем библиотеки… 40%', 40],
    [{ pct: 99.5 }, '100%', 'Готовим игру…', 100],
    [{ pct: 150, msg: 'Игра запущена' }, '100%', 'Игра запущена', 100],
    [{ pct: -5, msg: 'м' }, '0%', 'м', 2],
  ])('launching with %j: button %s, text %s, bar %s', (progress, button, text, bar) => {
    const state = launching(progress as LaunchState['progress']);
    expect(playButton(state)).toEqual({ classes: 'play-button loading', text: button, enabled: false });
    expect(statusLook(state, true, '0:00')).toEqual({ tone: 'busy', text, bar });
  });

  it.each<[string, Partial<LaunchState>, boolean | null, string, string]>([
    ['running', { phase: 'running' }, false, 'ok', 'Игра запущена · 1:05'],
    ['a failure beats a crash', { lastError: 'Запуск отменён', lastCrash: crash }, false, 'error', 'Запуск отменён'],
    ['a crash beats a server down', { lastCrash: crash }, false, 'error', 'Игра закрылась с ошибкой: Не хватило памяти.'],
    ['server down', {}, false, 'warn', 'Сервер сейчас недоступен — попробуйте позже'],
    ['undecided server', {}, null, 'idle', 'Готово к запуску'],
    ['server up', {}, true, 'idle', 'Готово к запуску'],
  ])('%s', (_name, state, serverUp, tone, text) => {
    const look = statusLook({ ...initialLaunchState(0), ...state }, serverUp, '1:05');
    expect([look.tone, look.text]).toEqual([tone, text]);
    expect(look.bar).toBe(state.phase === 'running' ? 100 : null);
  });

  it('signing out starts nothing and says so, whatever the phase', () => {
    for (const phase of ['idle', 'launching', 'running'] as const) {
      const state = { ...initialLaunchState(0), phase };
      expect(playButton(state, true).enabled).toBe(false);
      expect(statusLook(state, true, '0:00', true)).toEqual({ tone: 'busy', text: 'Выходим из аккаунта…', bar: 'moving' });
    }
  });

  it('the button reads Играть when idle and В игре while running', () => {
    expect(playButton(initialLaunchState(0))).toEqual({ classes: 'play-button', text: 'Играть', enabled: true });
    expect(playButton({ ...initialLaunchState(0), phase: 'running' })).toEqual({ classes: 'play-button in-game', text: 'В игре', enabled: false });
  });

  it.each([[null, 0], [{ pct: null }, 0], [{ pct: 49.5 }, 50], [{ pct: Number.NaN }, 0]])('percentage of %j is %i', (progress, p) => {
    expect(percentage(progress as LaunchState['progress'])).toBe(p);
  });
});
