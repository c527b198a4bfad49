import { useEffect, useRef } from 'preact/hooks';

/** How long a notice stays before it counts as seen. */
export const toastMs = 6000;

// The one-time notice: seen on a click or after six seconds with the same text.
export function Toast({ notice, onSeen }: { notice: string; onSeen: () => void }) {
  const latestOnSeen = useRef(onSeen);
  latestOnSeen.current = onSeen;
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => latestOnSeen.current(), toastMs);
    return () => clearTimeout(timer);
  }, [notice]);
  if (!notice) return null;
  return (
    <button type="button" class="toast" onClick={onSeen}>
      {notice}
    </button>
  );
}
