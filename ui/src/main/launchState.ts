// The launch phase of the main screen and everything the play bar shows from
// it, kept apart from drawing: what each press, answer and event changes, and
// the button, status line and bar that follow.
import type { GameCrash, LaunchProgress } from '../records';
import { plainText } from '../text';

export type Phase = 'idle' | 'launching' | 'running';

export interface LaunchState {
  phase: Phase;
  /** The last "launch-progress" payload, or none. */
  progress: LaunchProgress | null;
  lastError: string;
  launchWarning: string;
  lastCrash: GameCrash | null;
  /** When the running game was first seen, in ms. */
  startedAt: number | null;
  /** The clock of the elapsed text, in ms. */
  now: number;
  /**
   * A "game-exit" that came while `play` had not answered yet: a game that
   * died at once. Its answer then ends the launch in idle, not in running.
   */
  exitedWhileLaunching: boolean;
  /**
   * The game whose end the bar took last since play was last pressed: only
   * that game's crash is shown. A crash analysed late for an earlier game
   * then never sticks to a new launch.
   */
  endedGame: number | null;
}

export type LaunchEvent =
  | { kind: 'play-pressed' }
  | { kind: 'play-answered'; at: number }
  | { kind: 'play-failed'; text: string }
  | { kind: 'progress'; progress: LaunchProgress }
  | { kind: 'game-exit'; game: number | null }
  | { kind: 'game-crash'; crash: GameCrash }
  | { kind: 'crash-report'; game: number; sent: boolean }
  | { kind: 'warning'; text: string }
  | { kind: 'found-running'; at: number }
  | { kind: 'tick'; at: number }
  | { kind: 'failed'; text: string };

export const initialLaunchState = (now: number): LaunchState => ({
  phase: 'idle',
  progress: null,
  lastError: '',
  launchWarning: '',
  lastCrash: null,
  startedAt: null,
  now,
  exitedWhileLaunching: false,
  endedGame: null,
});

export function nextLaunchState(state: LaunchState, event: LaunchEvent): LaunchState {
  switch (event.kind) {
    case 'play-pressed':
      if (state.phase !== 'idle') return state;
      return { ...state, phase: 'launching', lastError: '', launchWarning: '', lastCrash: null, progress: null,
        exitedWhileLaunching: false, endedGame: null };
    case 'play-answered':
      if (state.phase !== 'launching') return state;
      if (state.exitedWhileLaunching) {
        return { ...state, phase: 'idle', progress: null, startedAt: null, exitedWhileLaunching: false };
      }
      return { ...state, phase: 'running', progress: null, startedAt: event.at, now: event.at };
    case 'play-failed':
      if (state.phase !== 'launching') return { ...state, lastError: event.text };
      return { ...state, phase: 'idle', progress: null, lastError: event.text, exitedWhileLaunching: false };
    case 'progress':
      return { ...state, progress: event.progress };
    case 'game-exit':
      if (state.phase === 'launching') return { ...state, exitedWhileLaunching: true, endedGame: event.game };
      return { ...state, phase: 'idle', progress: null, startedAt: null, endedGame: event.game };
    case 'game-crash':
      if (state.endedGame === null || event.crash.game !== state.endedGame) return state;
      return { ...state, lastCrash: event.crash };
    case 'crash-report':
      if (!state.lastCrash || state.lastCrash.game !== event.game) return state;
      return { ...state, lastCrash: { ...state.lastCrash, report: event.sent ? 'sent' : 'failed' } };
    case 'warning':
      return { ...state, launchWarning: event.text };
    case 'found-running':
      if (state.phase !== 'idle') return state;
      return { ...state, phase: 'running', startedAt: event.at, now: event.at };
    case 'tick':
      return { ...state, now: event.at };
    case 'failed':
      return { ...state, lastError: event.text };
  }
}

/** The progress as a whole percentage: none or null counts as 0, clamped to 0..100, halves up. */
export function percentage(progress: LaunchProgress | null): number {
  const pct = progress?.pct;
  if (typeof pct !== 'number' || !Number.isFinite(pct)) return 0;
  return Math.round(Math.min(100, Math.max(0, pct)));
}

export interface PlayButtonLook {
  classes: string;
  text: string;
  enabled: boolean;
}

/** While the player is being signed out no launch may start. */
export function playButton(state: LaunchState, signingOut = false): PlayButtonLook {
  switch (state.phase) {
    case 'idle':
      return { classes: 'play-button', text: 'Играть', enabled: !signingOut };
    case 'launching':
      return { classes: 'play-button loading', text: state.progress ? `${percentage(state.progress)}%` : 'Загрузка',
        enabled: false };
    case 'running':
      return { classes: 'play-button in-game', text: 'В игре', enabled: false };
  }
}

/** The bar under the status line: none, moving, or a fill of the given width in %. */
export type StatusBar = null | 'moving' | number;

export interface StatusLook {
  tone: 'busy' | 'ok' | 'error' | 'warn' | 'idle';
  text: string;
  bar: StatusBar;
}

export const signingOutText = 'Выходим из аккаунта…';

/** The first row that matches wins. `serverUp` null is undecided. */
export function statusLook(state: LaunchState, serverUp: boolean | null, elapsed: string, signingOut = false): StatusLook {
  if (signingOut) return { tone: 'busy', text: signingOutText, bar: 'moving' };
  if (state.phase === 'launching') {
    const msg = state.progress?.msg;
    return { tone: 'busy', text: typeof msg === 'string' ? msg : 'Готовим игру…',
      bar: state.progress ? Math.max(2, percentage(state.progress)) : 'moving' };
  }
  if (state.phase === 'running') return { tone: 'ok', text: `Игра запущена · ${elapsed}`, bar: 100 };
  if (state.lastError) return { tone: 'error', text: state.lastError, bar: null };
  if (state.lastCrash) return { tone: 'error', text: `Игра закрылась с ошибкой: ${plainText(state.lastCrash.reason)}`, bar: null };
  if (serverUp === false) return { tone: 'warn', text: 'Сервер сейчас недоступен — попробуйте позже', bar: null };
  return { tone: 'idle', text: 'Готово к запуску', bar: null };
}
