import { useEffect, useRef } from 'preact/hooks';

/** True while the component is on screen: answers arriving later change nothing. */
export function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
