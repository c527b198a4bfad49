// Something the settings window shows only once (fresh backup codes never
// copied) holds the window: closing it or leaving the tab then asks first.
import { createContext } from 'preact';
import { useContext, useLayoutEffect } from 'preact/hooks';

/** Handed down by the settings window: tells it whether something on show holds it. */
export const LeaveGuard = createContext<(holding: boolean) => void>(() => {});

/**
 * While `holding` is true and the caller is shown, leaving asks for
 * confirmation. Told as the drawing is committed, so that a press in the very
 * next moment already finds it.
 */
export function useHoldLeave(holding: boolean) {
  const hold = useContext(LeaveGuard);
  useLayoutEffect(() => hold(holding), [holding]);
  useLayoutEffect(() => () => hold(false), []);
}
