import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, recoverCall, siteLink, type Json } from '../bridge';
import { Logo } from '../components/Logo';
import { PasswordField } from './PasswordField';
import { useMounted } from '../useMounted';

type Step = 'login' | 'channel' | 'code';

interface RecoverOptions {
  email?: unknown;
  telegram?: unknown;
}

/** The channels an options answer offers; an answer without a body offers none. */
export function offeredChannels(options: unknown): { email: string | null; telegram: boolean } {
  const o = (options && typeof options === 'object' ? options : {}) as RecoverOptions;
  return {
    email: typeof o.email === 'string' && o.email !== '' ? o.email : null,
    telegram: o.telegram === true || (typeof o.telegram === 'string' && o.telegram !== ''),
  };
}

/** The text handed back after the new password was set. */
export const recoveredText = (answer: unknown) =>
  `Пароль изменён. Войдите с новым паролем${(answer as { twoFactor?: unknown } | null)?.twoFactor === true ? ' — понадобится и код 2FA' : ''}.`;

const siteDomain = new URL(siteLink).hostname;

// Sets a new password with a code sent to the bound e-mail or Telegram: find
// the account's channels, send the code, set the password. Hands back the
// success text, or an empty text when the player goes back.
export function RecoverForm({ initialLogin, onBack }: { initialLogin: string; onBack: (text: string) => void }) {
  const [step, setStep] = useState<Step>('login');
  const [login, setLogin] = useState(initialLogin);
  const [channels, setChannels] = useState<ReturnType<typeof offeredChannels>>({ email: null, telegram: false });
  const [sentTo, setSentTo] = useState('');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const mounted = useMounted();
  const loginInput = useRef<HTMLInputElement>(null);
  const codeInput = useRef<HTMLInputElement>(null);

  // Focus moves in the same commit that shows the step, so keys typed at once land in the field.
  useLayoutEffect(() => {
    if (step === 'login') loginInput.current?.focus();
    if (step === 'code') codeInput.current?.focus();
  }, [step]);

  // One request at a time; a failure stays in the same step with its text.
  const run = async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setError('');
    setBusy(true);
    try {
      await work();
    } catch (reason) {
      if (mounted.current) setError(errorText(reason));
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const who = login.trim();
  const findChannels = () => run(async () => {
    const options = await recoverCall('/zelvik/recover/options', { login: who });
    if (!mounted.current) return;
    setChannels(offeredChannels(options));
    setStep('channel');
  });
  const sendCode = (channel: 'email' | 'telegram') => run(async () => {
    const answer = (await recoverCall('/zelvik/recover/start', { login: who, channel })) as { sentTo?: Json } | null;
    if (!mounted.current) return;
    setSentTo(typeof answer?.sentTo === 'string' ? answer.sentTo : '');
    setStep('code');
  });
  const confirm = () => run(async () => {
    const answer = await recoverCall('/zelvik/recover/confirm', { login: who, code: code.trim(), newPassword: password });
    // Handed back even when the player already went back to the sign-in card.
    onBack(recoveredText(answer));
  });

  const submit = (e: Event) => {
    e.preventDefault();
    if (busy) return;
    if (step === 'login') {
      if (who === '') {
        setError('Введите ZELVIK ID или ник.');
        return;
      }
      void findChannels();
    } else if (step === 'code') {
      if (code.length !== 6) return;
      if (password.length < 8) {
        setError('Новый пароль — не короче 8 символов.');
        return;
      }
      if (repeat !== password) {
        setError('Пароли не совпадают.');
        return;
      }
      void confirm();
    }
  };

  const noChannel = !channels.email && !channels.telegram;
  return (
    <form class="auth-card" onSubmit={submit} noValidate>
      <Logo size={72} />
      <h1>Восстановление пароля</h1>
      {step === 'login' && (
        <>
          <p class="muted center-text">Пришлём код в привязанную почту или Telegram</p>
          <label class="field">
            ZELVIK ID или ник
            <input ref={loginInput} type="text" maxLength={32} value={login} autocomplete="username"
              onInput={(e) => setLogin(e.currentTarget.value)} />
          </label>
          <button type="submit" class="primary big" disabled={busy}>{busy ? 'Подождите…' : 'Продолжить'}</button>
        </>
      )}
      {step === 'channel' && (noChannel ? (
        <p class="error soft">
          К аккаунту не привязаны ни почта, ни Telegram. Напишите в техподдержку на сайте {siteDomain} или в Discord —
          пароль сбросит администрация.
        </p>
      ) : (
        <>
          <p class="muted center-text">Куда прислать код?</p>
          {channels.email && (
            <button type="button" class="primary big" disabled={busy} onClick={() => void sendCode('email')}>
              На почту {channels.email}
            </button>
          )}
          {channels.telegram && (
            <button type="button" class="primary big" disabled={busy} onClick={() => void sendCode('telegram')}>
              В Telegram
            </button>
          )}
        </>
      ))}
      {step === 'code' && (
        <>
          <p class="muted center-text">Код отправлен: {sentTo}. Он действует 15 минут.</p>
          <label class="field">
            Код
            <input ref={codeInput} type="text" inputMode="numeric" value={code} autocomplete="one-time-code"
              onInput={(e) => {
                const kept = e.currentTarget.value.replace(/[^0-9]/g, '').slice(0, 6);
                e.currentTarget.value = kept;
                setCode(kept);
              }} />
          </label>
          <PasswordField caption="Новый пароль" value={password} onInput={setPassword} autocomplete="new-password" />
          <PasswordField caption="Новый пароль ещё раз" value={repeat} onInput={setRepeat} autocomplete="new-password" />
          <button type="submit" class="primary big" disabled={busy || code.length !== 6}>
            {busy ? 'Сохраняем…' : 'Сменить пароль'}
          </button>
        </>
      )}
      {error && <p class="error" role="alert">{error}</p>}
      <p class="switch">
        <button type="button" class="link" onClick={() => onBack('')}>Назад ко входу</button>
      </p>
    </form>
  );
}
