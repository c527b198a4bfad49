import { formatElapsed } from '../text';
import { playButton, statusLook, type LaunchState } from './launchState';

// The bottom strip: the play button, the status line with its one link, and
// the progress bar. While the player is signed out it only says so.
export function PlayBar({ launch, serverUp, signingOut, onPlay, onCancel, onStop, onDetails }: {
  launch: LaunchState;
  serverUp: boolean | null;
  signingOut: boolean;
  onPlay: () => void;
  onCancel: () => void;
  onStop: () => void;
  onDetails: () => void;
}) {
  const button = playButton(launch, signingOut);
  const elapsed = formatElapsed(launch.startedAt === null ? 0 : launch.now - launch.startedAt);
  const status = statusLook(launch, serverUp, elapsed, signingOut);
  let link = null;
  if (signingOut) {
    // Nothing more to press: the screen is on its way out.
  } else if (launch.phase === 'launching') {
    link = <button type="button" class="link small" onClick={onCancel}>Отменить</button>;
  } else if (launch.phase === 'running') {
    link = <button type="button" class="link small danger" onClick={onStop}>Закрыть игру</button>;
  } else if (launch.lastCrash) {
    link = <button type="button" class="link small" onClick={onDetails}>Подробнее</button>;
  }
  return (
    <footer class="playbar">
      <button type="button" class={button.classes} disabled={!button.enabled} onClick={onPlay}>{button.text}</button>
      <div class={`status ${status.tone}`}>
        <div class="status-line">
          <span class="status-text" title={status.text}>{status.text}</span>
          {link}
        </div>
        {status.bar !== null && (
          <div class={status.bar === 'moving' ? 'bar indeterminate' : 'bar'}>
            <div style={status.bar === 'moving' ? undefined : { width: `${status.bar}%` }} />
          </div>
        )}
      </div>
    </footer>
  );
}
