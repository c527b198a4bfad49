import { useEffect, useState } from 'preact/hooks';

/**
 * True while the page can be seen: false while the window is hidden in the
 * tray or minimised (the document's visibility). Work that only changes what
 * the player would see rests meanwhile, so a hidden launcher costs nothing.
 */
export function usePageShown() {
  const [shown, setShown] = useState(() => document.visibilityState !== 'hidden');
  useEffect(() => {
    const changed = () => setShown(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', changed);
    return () => document.removeEventListener('visibilitychange', changed);
  }, []);
  return shown;
}
