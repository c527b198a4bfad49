import { useEffect, useRef, useState } from 'preact/hooks';
import { cancelLaunch, errorText, inShell, listenEvent, play, runningGames, stopGame } from '../bridge';
import type { GameCrash, LaunchProgress } from '../records';
import { useMounted } from '../useMounted';
import { usePageShown } from '../usePageShown';
import { initialLaunchState, nextLaunchState, type LaunchEvent } from './launchState';

/**
 * The main screen's launch phase: inside the shell it asks for games already
 * running and follows the launch events while the screen is shown; the play
 * bar's presses go through it. Nothing changes after the screen is gone.
 */
export function useLaunch() {
  const shown = useMounted();
  const [state, setState] = useState(() => initialLaunchState(Date.now()));
  const apply = (event: LaunchEvent) => {
    if (shown.current) setState((current) => nextLaunchState(current, event));
  };
  // The phase as the last press left it, so a second press in the same frame starts nothing.
  const launching = useRef(false);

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
      listenEvent('game-exit', () => apply({ kind: 'game-exit' })),
      listenEvent<GameCrash>('game-crash', (crash) => apply({ kind: 'game-crash', crash })),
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
    if (state.phase !== 'idle' || launching.current) return;
    launching.current = true;
    apply({ kind: 'play-pressed' });
    play().then(
      () => apply({ kind: 'play-answered', at: Date.now() }),
      (reason) => apply({ kind: 'play-failed', text: errorText(reason) }),
    ).finally(() => {
      launching.current = false;
    });
  };
  const cancel = () => void cancelLaunch().catch(() => {});
  const stop = () => void stopGame().catch((reason) => apply({ kind: 'failed', text: errorText(reason) }));

  return { state, start, cancel, stop };
}
