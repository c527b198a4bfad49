import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, twoFactorPrefix, zelvikLogin, zelvikRegister } from '../bridge';
import { Logo } from '../components/Logo';
import { WindowButtons } from '../components/WindowButtons';
import { productTitle } from '../constants';
import type { Account } from '../records';
import { dragRegion } from '../shell';
import { PasswordField } from './PasswordField';
import { RecoverForm } from './RecoverForm';
import { useMounted } from '../useMounted';

type Mode = 'login' | 'register' | 'recover';
type Field = 'name' | 'password' | 'repeat';

const nickPattern = /^[A-Za-z0-9_]{3,16}$/;
const errorId = 'auth-error';

/** The registration's own checks, in order: the first failure's text and its field. */
export function registrationProblem(name: string, password: string, repeat: string): [string, Field] | null {
  if (!nickPattern.test(name.trim())) return ['Ник: 3–16 символов, латиница, цифры и _.', 'name'];
  if (password.length < 8) return ['Пароль — не короче 8 символов.', 'password'];
  if (repeat !== password) return ['Пароли не совпадают.', 'repeat'];
  return null;
}

/** What the one-time code field keeps of what was typed. */
export const filterOtp = (text: string) => text.replace(/[^A-Za-z0-9]/g, '').slice(0, 8);

// The screen of a player who is not signed in: sign in (with a one-time code
// when the account asks for one), create an account, or recover the password.
export function AuthScreen({ onDone, notice }: { onDone: (account: Account) => void; notice: string }) {
  const [mode, setMode] = useState<Mode>('login');
  const [name, setName] = useState('');
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [codeWanted, setCodeWanted] = useState(false);
  const [code, setCode] = useState('');
  const [claimShown, setClaimShown] = useState(false);
  const [claim, setClaim] = useState('');
  const [green, setGreen] = useState('');
  const [error, setError] = useState('');
  const [errorField, setErrorField] = useState<Field | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const mounted = useMounted();
  const nameInput = useRef<HTMLInputElement>(null);
  const codeInput = useRef<HTMLInputElement>(null);

  const register = mode === 'register';
  const submitDisabled = busy || (!register && codeWanted && code.length < 6);

  // Focus moves in the same commit that shows the card, so keys typed at once land in the field.
  useLayoutEffect(() => {
    if (mode !== 'recover') nameInput.current?.focus();
  }, [mode === 'recover']);
  useLayoutEffect(() => {
    if (codeWanted) codeInput.current?.focus();
  }, [codeWanted]);

  const fail = (text: string, field: Field | null = null) => {
    setError(text);
    setErrorField(field);
  };

  const switchTo = (next: 'login' | 'register') => {
    setMode(next);
    fail('');
    setGreen('');
    setCodeWanted(false);
    setCode('');
  };

  const submit = async (e: Event) => {
    e.preventDefault();
    if (submitDisabled || running.current) return;
    fail('');
    if (register) {
      const problem = registrationProblem(name, password, repeat);
      if (problem) {
        fail(...problem);
        return;
      }
    }
    running.current = true;
    setBusy(true);
    try {
      const trimmedClaim = claim.trim();
      const account = register
        ? await zelvikRegister(name, password, claimShown && trimmedClaim !== '' ? trimmedClaim : null)
        : await zelvikLogin(name, password, codeWanted ? code : null);
      onDone(account as unknown as Account);
    } catch (reason) {
      if (!mounted.current) return;
      const text = errorText(reason);
      if (!register && text.startsWith(twoFactorPrefix)) {
        setCodeWanted(true);
        setGreen(text.slice(twoFactorPrefix.length));
      } else {
        fail(text);
        if (register && text.includes('код')) setClaimShown(true);
      }
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const backFromRecovery = (text: string) => {
    if (!mounted.current) return;
    switchTo('login');
    setPassword('');
    setGreen(text);
  };

  return (
    <div class="screen auth-screen">
      <header class="auth-bar" {...dragRegion}>
        <WindowButtons />
      </header>
      <main class="auth" {...dragRegion}>
        {mode === 'recover' ? (
          <RecoverForm initialLogin={name} onBack={backFromRecovery} />
        ) : (
          <form class="auth-card" onSubmit={submit} noValidate>
            <Logo size={88} />
            <h1>{register ? 'Создайте аккаунт' : 'Войдите в аккаунт'}</h1>
            <p class="muted center-text">ZELVIK ID — единый аккаунт {productTitle}</p>
            {notice && <p class="error soft">{notice}</p>}
            <label class="field">
              {register ? 'Ник в игре' : 'ZELVIK ID или ник'}
              <input ref={nameInput} type="text" maxLength={register ? 16 : 32} value={name} autocomplete="username"
                placeholder={register ? 'Steve_2010' : '100001 или Steve_2010'}
                aria-invalid={errorField === 'name' || undefined} aria-describedby={errorField === 'name' ? errorId : undefined}
                onInput={(e) => setName(e.currentTarget.value)} />
            </label>
            <PasswordField caption="Пароль" value={password} onInput={setPassword}
              autocomplete={register ? 'new-password' : 'current-password'}
              invalid={errorField === 'password'} describedBy={errorId} />
            {!register && codeWanted && (
              <label class="field">
                Код 2FA
                <input ref={codeInput} type="text" value={code} autocomplete="one-time-code"
                  placeholder="6 цифр из приложения или резервный код"
                  onInput={(e) => {
                    const kept = filterOtp(e.currentTarget.value);
                    e.currentTarget.value = kept;
                    setCode(kept);
                  }} />
              </label>
            )}
            {!register && (
              <button type="button" class="link small" onClick={() => setMode('recover')}>Забыли пароль?</button>
            )}
            {register && (
              <PasswordField caption="Пароль ещё раз" value={repeat} onInput={setRepeat} autocomplete="new-password"
                invalid={errorField === 'repeat'} describedBy={errorId} />
            )}
            {register && (claimShown ? (
              <label class="field">
                Код для старого ника
                <input type="text" maxLength={16} value={claim} placeholder="Код из /zelvikid claim"
                  onInput={(e) => {
                    const upper = e.currentTarget.value.toUpperCase();
                    e.currentTarget.value = upper;
                    setClaim(upper);
                  }} />
              </label>
            ) : (
              <button type="button" class="link small" onClick={() => setClaimShown(true)}>
                Уже играли на сервере под этим ником?
              </button>
            ))}
            {green && !error && <p class="set-result ok" role="status">{green}</p>}
            {error && <p class="error" id={errorId} role="alert">{error}</p>}
            <button type="submit" class="primary big" disabled={submitDisabled}>
              {busy ? 'Подождите…' : register ? 'Создать аккаунт' : 'Войти'}
            </button>
            {register && <p class="hint center-text">Один компьютер — один аккаунт. Ник меняет только администрация.</p>}
            <p class="switch">
              {register ? 'Уже есть аккаунт?' : 'У меня нет аккаунта'}{' '}
              <button type="button" class="link" onClick={() => switchTo(register ? 'login' : 'register')}>
                {register ? 'Войти' : 'Создать'}
              </button>
            </p>
          </form>
        )}
      </main>
    </div>
  );
}
