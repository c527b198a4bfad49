import { useEffect, useRef, useState } from 'preact/hooks';
import { cancelLaunch, errorText, inShell, listenEvent, play, runningGames, stopGame } from '../bridge';
import type { CrashReportVerdict, GameCrash, GameExit, LaunchProgress } from '../records';
import { useMounted } from '../useMounted';
import { usePageShown } from '../usePageShown';
import { initialLaunchState, nextLaunchState, type LaunchEvent, type Phase } from './launchState';

/** The game an event names, or none when it names no number. */
const gameOf = (payload: unknown): number | null => {
  const game = (payload as GameExit | null)?.game;
  return typeof game === 'number' ? game : null;
};

/**
 * The main screen's launch phase: inside the shell it asks for games already
 * running and follows the launch events while the screen is shown; the play
 * bar's presses go through it. Nothing changes after the screen is gone.
 */
export function useLaunch() {
  const shown = useMounted();
  const [state, setState] = useState(() => initialLaunchState(Date.now()));
  // The state as the last event left it, ahead of the next drawing.
  const current = useRef(state);
  const apply = (event: LaunchEvent) => {
    if (!shown.current) return;
    current.current = nextLaunchState(current.current, event);
    setState(current.current);
  };
  // The `play` call in flight, so that a sign-out can wait for its end.
  const playing = useRef<Promise<void> | null>(null);

  useEffect(() => {
    if (!inShell()) return;
    runningGames().then(
      (list) => {
        if (Array.isArray(list) && list.length > 0) apply({ kind: 'found-running', at: Date.now() });
      },
      () => {},
    );
    const subscriptions = [
      listenEvent<LaunchProgress>('launch-progress', (progress) => apply({ kind: 'progress', progress })),
      listenEvent<GameExit>('game-exit', (payload) => apply({ kind: 'game-exit', game: gameOf(payload) })),
      listenEvent<GameCrash>('game-crash', (crash) => apply({ kind: 'game-crash', crash })),
      listenEvent<CrashReportVerdict>('game-crash-report', (verdict) => {
        const game = gameOf(verdict);
        if (game !== null) apply({ kind: 'crash-report', game, sent: verdict.sent === true });
      }),
      listenEvent<string>('launch-warning', (text) => apply({ kind: 'warning', text })),
    ];
    return () => subscriptions.forEach((subscription) => void subscription.then((stop) => stop()));
  }, []);

  // The running game's clock ticks while it can be seen, and catches up at
  // once when the window comes back.
  const pageShown = usePageShown();
  useEffect(() => {
    if (state.phase !== 'running' || !pageShown) return;
    apply({ kind: 'tick', at: Date.now() });
    const timer = setInterval(() => apply({ kind: 'tick', at: Date.now() }), 1000);
    return () => clearInterval(timer);
  }, [state.phase, pageShown]);

  const start = () => {
    if (current.current.phase !== 'idle' || playing.current) return;
    apply({ kind: 'play-pressed' });
    playing.current = play().then(
      () => apply({ kind: 'play-answered', at: Date.now() }),
      (reason) => apply({ kind: 'play-failed', text: errorText(reason) }),
    ).finally(() => {
      playing.current = null;
    });
  };
  const cancel = () => void cancelLaunch().catch(() => {});
  const stop = () => void stopGame().catch((reason) => apply({ kind: 'failed', text: errorText(reason) }));
  /**
   * Cancels a launch in progress and waits for `play` to answer; gives the
   * phase then: idle, or running when the game had already been started.
   */
  const settle = async (): Promise<Phase> => {
    const launch = playing.current;
    if (launch) {
      cancel();
      await launch;
    }
    return current.current.phase;
  };

  return { state, start, cancel, stop, settle };
}
