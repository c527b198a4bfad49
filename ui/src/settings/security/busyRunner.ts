// The busy flag of a card and the runner of its requests: one request's
// failure text goes to the card's error setter; an earlier error stays until
// the card clears it itself.
import { useCallback, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { useMounted } from '../../useMounted';

export function useBusyRunner(setError: (text: string) => void) {
  const [busy, setBusy] = useState(false);
  const shown = useMounted();
  const run = useCallback(async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (reason) {
      if (shown.current) setError(errorText(reason));
    } finally {
      if (shown.current) setBusy(false);
    }
  }, [setError]);
  return { busy, run };
}
