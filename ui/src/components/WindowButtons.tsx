import { shellBridge } from '../shell';
import { crossGlyph } from './Icons';

// Minimise and close of the frameless window. Outside the launcher's window
// there is no window to act on and the buttons do nothing.
function minimise() {
  void shellBridge()?.minimize().catch(() => {});
}

function close() {
  void shellBridge()?.close().catch(() => {});
}

export function WindowButtons() {
  return (
    <div class="win-buttons">
      <button type="button" aria-label="Свернуть" onClick={minimise}>
        <svg width="12" height="12" viewBox="0 0 12 12" fill="none" stroke="currentColor" stroke-width="1.4">
          <path d="M2 6h8" />
        </svg>
      </button>
      <button type="button" class="close" aria-label="Закрыть" onClick={close}>
        {crossGlyph(1.4)}
      </button>
    </div>
  );
}
