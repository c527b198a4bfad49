// The staff's way into admin mode: the account server checks the typed code.
import { useEffect, useRef, useState } from 'preact/hooks';
import { adminUnlock, errorText } from '../../bridge';
import { useMounted } from '../../useMounted';

const hint = 'Только для администрации сервера. Код проверяет сервер, и открывается режим, только если ваш аккаунт '
  + 'отмечен командой /zelvikid launcheradmin.';

export function AdminUnlockForm({ onUnlocked }: { onUnlocked: () => void }) {
  const shown = useMounted();
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

  // The code goes as typed: a code of spaces is the server side's to refuse.
  const submit = (e: Event) => {
    e.preventDefault();
    if (busy || code === '') return;
    setError('');
    setBusy(true);
    adminUnlock(code).then(
      () => {
        if (!shown.current) return;
        setCode('');
        onUnlocked();
      },
      (reason) => shown.current && setError(errorText(reason)),
    ).finally(() => shown.current && setBusy(false));
  };

  return (
    <form class="sec-form admin-unlock" onSubmit={submit}>
      <p class="hint">{hint}</p>
      <input ref={field} type="password" placeholder="Код доступа" autocomplete="off" value={code}
        onInput={(e) => setCode(e.currentTarget.value)} />
      {error && <p class="error">{error}</p>}
      <button type="submit" class="primary" disabled={busy || code === ''}>{busy ? 'Проверяем…' : 'Открыть'}</button>
    </form>
  );
}
