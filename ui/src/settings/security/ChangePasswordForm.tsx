// The password change: the current password, the new one twice. Short or
// mismatched new passwords are refused before anything is sent.
import { useState } from 'preact/hooks';
import { changePassword } from '../../bridge';
import { closedSessions } from './accountInfo';
import { useBusyRunner } from './busyRunner';
import { Field, inputValue } from './fields';

const minPasswordChars = 8;

export function ChangePasswordForm({ onDone }: { onDone: (text: string) => void }) {
  const [current, setCurrent] = useState('');
  const [fresh, setFresh] = useState('');
  const [again, setAgain] = useState('');
  const [error, setError] = useState('');
  const { busy, run } = useBusyRunner(setError);

  const submit = (e: Event) => {
    e.preventDefault();
    if (busy || !current || !fresh) return;
    setError('');
    // Counted in characters, as the launcher counts them.
    if ([...fresh].length < minPasswordChars) return setError('Новый пароль — не короче 8 символов.');
    if (again !== fresh) return setError('Пароли не совпадают.');
    void run(async () => {
      const closed = closedSessions(await changePassword(current, fresh));
      onDone(closed > 0 ? `Пароль изменён. На других устройствах выполнен выход (${closed}).` : 'Пароль изменён.');
    });
  };

  return (
    <form class="sec-form" onSubmit={submit}>
      <Field type="password" placeholder="Текущий пароль" autocomplete="current-password" value={current}
        onInput={inputValue(setCurrent)} focus />
      <Field type="password" placeholder="Новый пароль" autocomplete="new-password" maxLength={128} value={fresh}
        onInput={inputValue(setFresh)} />
      <Field type="password" placeholder="Новый пароль ещё раз" autocomplete="new-password" maxLength={128} value={again}
        onInput={inputValue(setAgain)} />
      <button type="submit" class="primary" disabled={busy || !current || !fresh}>{busy ? 'Сохраняем…' : 'Сменить пароль'}</button>
      {error && <p class="error">{error}</p>}
    </form>
  );
}
