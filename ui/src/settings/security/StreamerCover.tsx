// While streamer mode is on, a secret stays covered until the player presses
// "Показать": an authenticator key or backup codes on a stream are a stolen account.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';

export function StreamerCover({ streamer, children }: { streamer: boolean; children: ComponentChildren }) {
  const [shown, setShown] = useState(false);
  if (!streamer || shown) return <>{children}</>;
  return (
    <div class="streamer-cover">
      <p class="hint">Скрыто в режиме стримера.</p>
      <button type="button" class="set-button" onClick={() => setShown(true)}>Показать</button>
    </div>
  );
}
