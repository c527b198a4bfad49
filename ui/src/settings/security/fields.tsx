// The fields of the security forms and their input handlers.
import { useLayoutEffect, useRef } from 'preact/hooks';

/** An input handler that keeps the typed text as it is. */
export const inputValue = (set: (value: string) => void) => (e: Event) => set((e.currentTarget as HTMLInputElement).value);

/**
 * An input handler that keeps only what `keep` lets through. The field is
 * corrected at once, also when the kept text did not change and so nothing
 * would be drawn anew.
 */
export const filteredValue = (keep: (value: string) => string, set: (value: string) => void) => (e: Event) => {
  const field = e.currentTarget as HTMLInputElement;
  const kept = keep(field.value);
  if (field.value !== kept) field.value = kept;
  set(kept);
};

/** A field of a security form; `focus` puts the caret there when the form opens. */
export function Field({ value, onInput, placeholder, type = 'text', numeric = false, autocomplete, maxLength, focus = false }: {
  value: string;
  onInput: (e: Event) => void;
  placeholder: string;
  type?: 'text' | 'password' | 'email';
  numeric?: boolean;
  autocomplete?: string;
  maxLength?: number;
  focus?: boolean;
}) {
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (focus) field.current?.focus();
  }, []);
  const attributes = { ref: field, placeholder, autocomplete, maxLength, value, onInput };
  if (type === 'password') return <input type="password" {...attributes} />;
  if (type === 'email') return <input type="email" {...attributes} />;
  return <input type="text" inputMode={numeric ? 'numeric' : undefined} {...attributes} />;
}
