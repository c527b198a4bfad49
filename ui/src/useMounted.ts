import { useLayoutEffect, useRef } from 'preact/hooks';

/**
 * True while the component is on screen, so answers arriving after it is gone
 * change nothing. A layout effect: it turns false at the moment of removal.
 */
export function useMounted() {
  const mounted = useRef(true);
  useLayoutEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
