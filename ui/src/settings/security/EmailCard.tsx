// The e-mail card: binding an address by a 6-digit code the server mails to
// it, and unbinding it with the password. In streamer mode the address is
// masked until the player presses "Показать".
import { useState } from 'preact/hooks';
import { securityCall } from '../../bridge';
import { Icons } from '../../components/Icons';
import { maskForStreamer } from '../../text';
import { answerText, sixDigits, type CardProps } from './accountInfo';
import { useBusyRunner } from './busyRunner';
import { Field, filteredValue, inputValue } from './fields';
import { SecurityCard } from './SecurityCard';

type Mode = 'idle' | 'address' | 'code' | 'unlink';

const title = 'Электронная почта';
const offerText = 'Восстановление пароля и уведомления о входе на почту';

export function EmailCard({ sec, reload, say, streamer }: CardProps & { streamer: boolean }) {
  const [mode, setMode] = useState<Mode>('idle');
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [sentTo, setSentTo] = useState('');
  const [error, setError] = useState('');
  const [revealed, setRevealed] = useState(false);
  const { busy, run } = useBusyRunner(setError);
  const hidden = streamer && !revealed;
  const shownAddress = (address: string) => (hidden && address ? maskForStreamer(address, true) : address);

  // A bound address still shows the whole card, so that it can be unbound.
  if (!sec.emailAvailable && !sec.email) return <SecurityCard icon={Icons.mail} title={title} text={offerText} soon />;

  const reset = () => {
    setMode('idle');
    setCode('');
    setPassword('');
    setError('');
  };
  const finish = (text: string) => {
    reset();
    say(text);
    reload();
  };
  const submit = (ready: boolean, action: () => Promise<void>) => (e: Event) => {
    e.preventDefault();
    if (ready && !busy) void run(action);
  };
  const cancel = <button type="button" class="set-button" onClick={reset}>Отмена</button>;

  return (
    <SecurityCard icon={Icons.mail} title={title} done={!!sec.email}
      text={sec.email ? `Привязана: ${shownAddress(sec.email)}. Сюда придут коды восстановления пароля.` : offerText}>
      {mode === 'idle' && (
        <div class="sec-actions">
          <button type="button" class="set-button" onClick={() => setMode('address')}>{sec.email ? 'Сменить' : 'Привязать'}</button>
          {sec.email && <button type="button" class="set-button" onClick={() => setMode('unlink')}>Отвязать</button>}
          {sec.email && hidden && <button type="button" class="set-button" onClick={() => setRevealed(true)}>Показать</button>}
        </div>
      )}
      {mode === 'address' && (
        <form class="sec-form" onSubmit={submit(address.includes('@'), async () => {
          const answer = await securityCall('/zelvik/email/start', { email: address.trim() });
          setSentTo(answerText(answer, 'sentTo'));
          setMode('code');
          setError('');
        })}>
          <Field type="email" maxLength={254} placeholder="name@example.com" value={address} onInput={inputValue(setAddress)} focus />
          <div class="sec-actions">
            <button type="submit" class="primary" disabled={busy || !address.includes('@')}>Отправить код</button>
            {cancel}
          </div>
        </form>
      )}
      {mode === 'code' && (
        <form class="sec-form" onSubmit={submit(code.length === 6, async () => {
          await securityCall('/zelvik/email/confirm', { code });
          finish('Почта привязана.');
        })}>
          <p class="hint">Код отправлен на {shownAddress(sentTo)}. Не видите письмо — проверьте «Спам».</p>
          <Field numeric placeholder="123456" value={code} onInput={filteredValue(sixDigits, setCode)} focus />
          <div class="sec-actions">
            <button type="submit" class="primary" disabled={busy || code.length !== 6}>Подтвердить</button>
            {cancel}
          </div>
        </form>
      )}
      {mode === 'unlink' && (
        <form class="sec-form" onSubmit={submit(password !== '', async () => {
          await securityCall('/zelvik/email/unlink', { password });
          finish('Почта отвязана.');
        })}>
          <Field type="password" placeholder="Пароль" autocomplete="current-password" value={password}
            onInput={inputValue(setPassword)} focus />
          <div class="sec-actions">
            <button type="submit" class="primary" disabled={busy || !password}>Отвязать почту</button>
            {cancel}
          </div>
        </form>
      )}
      {error && <p class="error">{error}</p>}
    </SecurityCard>
  );
}
