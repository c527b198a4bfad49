import { useEffect, useRef, useState } from 'preact/hooks';
import { inShell, zelvikStatus } from '../bridge';
import { statusPollIntervalMs } from '../constants';
import type { Players } from '../records';
import { useMounted } from '../useMounted';
import { usePageShown } from '../usePageShown';
import { playersOf, samePlayers } from './serverStatus';

/**
 * The server's status, asked at once and every 30 s inside the shell while
 * the page can be seen; a hidden window asks nothing, and shown again it asks
 * when the next answer is due (at once when that time has passed). A failure
 * marks the server down and keeps the last count; answers that come after the
 * screen is gone change nothing. `serverUp` null is undecided.
 */
export function useServerStatus() {
  const shown = useMounted();
  const [players, setPlayers] = useState<Players | null>(null);
  const [serverUp, setServerUp] = useState<boolean | null>(null);
  const pageShown = usePageShown();
  const lastAsked = useRef<number | null>(null);
  useEffect(() => {
    if (!inShell() || !pageShown) return;
    const ask = () => {
      lastAsked.current = Date.now();
      void zelvikStatus().then(
        (answer) => {
          if (!shown.current) return;
          setServerUp(true);
          // An unchanged answer keeps the old value, so the screen is not
          // drawn again every 30 s for nothing.
          const next = playersOf(answer);
          setPlayers((current) => (samePlayers(current, next) ? current : next));
        },
        () => {
          if (shown.current) setServerUp(false);
        },
      );
    };
    let timer: ReturnType<typeof setInterval> | undefined;
    const poll = () => {
      ask();
      timer = setInterval(ask, statusPollIntervalMs);
    };
    const due = lastAsked.current === null ? 0 : lastAsked.current + statusPollIntervalMs - Date.now();
    const first = due > 0 ? setTimeout(poll, due) : undefined;
    if (due <= 0) poll();
    return () => {
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [pageShown]);
  return { players, serverUp };
}
