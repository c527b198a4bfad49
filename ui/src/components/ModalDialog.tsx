import type { ComponentChildren } from 'preact';
import { crossGlyph } from './Icons';
import { useEscapeKey } from './useEscapeKey';

// A dialog over the page. It closes only through its owner: the close button,
// Escape anywhere, or a press that starts on the backdrop itself ask `onClose`.
export function ModalDialog({ title, onClose, wide = false, children }: {
  title: string;
  onClose: () => void;
  wide?: boolean;
  children?: ComponentChildren;
}) {
  useEscapeKey(onClose);
  return (
    <div class="modal-backdrop" onMouseDown={(e) => { if (e.target === e.currentTarget) onClose(); }}>
      <div class={wide ? 'modal wide' : 'modal'} role="dialog" aria-label={title}>
        <header>
          <h2>{title}</h2>
          <button type="button" class="icon-button" aria-label="Закрыть" onClick={onClose}>
            {crossGlyph(1.5)}
          </button>
        </header>
        {children}
      </div>
    </div>
  );
}
