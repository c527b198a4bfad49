import { useState } from 'preact/hooks';

// A password input with a button that shows or hides what was typed.
export function PasswordField({ caption, value, onInput, autocomplete, describedBy, invalid = false }: {
  caption: string;
  value: string;
  onInput: (value: string) => void;
  autocomplete: string;
  describedBy?: string;
  invalid?: boolean;
}) {
  const [shown, setShown] = useState(false);
  const input = {
    maxLength: 128,
    value,
    autocomplete,
    'aria-invalid': invalid || undefined,
    'aria-describedby': invalid ? describedBy : undefined,
    onInput: (e: Event) => onInput((e.currentTarget as HTMLInputElement).value),
  };
  return (
    <label class="field">
      {caption}
      <span class="password">
        {shown ? <input type="text" {...input} /> : <input type="password" {...input} />}
        <button type="button" class="icon-button" aria-label={shown ? 'Скрыть пароль' : 'Показать пароль'}
          aria-pressed={shown} onClick={() => setShown(!shown)}>
          <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8"
            stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
            <path d="M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12z" />
            <circle cx="12" cy="12" r="3" />
            {shown && <path d="M4 4l16 16" />}
          </svg>
        </button>
      </span>
    </label>
  );
}
