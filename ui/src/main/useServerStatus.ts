import { useEffect, useState } from 'preact/hooks';
import { inShell, zelvikStatus } from '../bridge';
import { statusPollIntervalMs } from '../constants';
import type { Players } from '../records';
import { useMounted } from '../useMounted';
import { playersOf } from './serverStatus';

/**
 * The server's status, asked at once and every 30 s inside the shell. A
 * failure marks the server down and keeps the last count; answers that come
 * after the screen is gone change nothing. `serverUp` null is undecided.
 */
export function useServerStatus() {
  const shown = useMounted();
  const [players, setPlayers] = useState<Players | null>(null);
  const [serverUp, setServerUp] = useState<boolean | null>(null);
  useEffect(() => {
    if (!inShell()) return;
    const ask = () =>
      zelvikStatus().then(
        (answer) => {
          if (!shown.current) return;
          setServerUp(true);
          setPlayers(playersOf(answer));
        },
        () => {
          if (shown.current) setServerUp(false);
        },
      );
    void ask();
    const timer = setInterval(ask, statusPollIntervalMs);
    return () => clearInterval(timer);
  }, []);
  return { players, serverUp };
}
