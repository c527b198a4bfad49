import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { crossGlyph } from './Icons';

// A dialog over the page. It closes only through its owner: the close button,
// Escape anywhere, or a press that starts on the backdrop itself ask `onClose`.
export function ModalDialog({ title, onClose, wide = false, children }: {
  title: string;
  onClose: () => void;
  wide?: boolean;
  children?: ComponentChildren;
}) {
  const latestOnClose = useRef(onClose);
  latestOnClose.current = onClose;
  // Listening exactly as long as the dialog is shown.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') latestOnClose.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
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
