// Two-factor sign-in: turning it on with an authenticator app (QR image and
// key, then a first code, then the backup codes), renewing the backup codes,
// and turning it off with the password and a code. The server does the work.
import { useState } from 'preact/hooks';
import QRCode from 'qrcode';
import { securityCall } from '../../bridge';
import { Icons } from '../../components/Icons';
import { answerText, answerTexts, appOrBackupCode, groupedSecret, sixDigits, type CardProps } from './accountInfo';
import { BackupCodesView } from './BackupCodesView';
import { useBusyRunner } from './busyRunner';
import { Field, filteredValue, inputValue } from './fields';
import { SecurityCard } from './SecurityCard';
import { StreamerCover } from './StreamerCover';

type Mode = 'idle' | 'setup' | 'codes' | 'renew' | 'disable';

interface TotpSetup {
  uri: string;
  secret: string;
  /** The QR image of `uri` as a PNG data address. */
  image: string;
}

const enabledText = '2FA включена. Теперь при входе лаунчер попросит код из приложения.';

export function TwoFactorCard({ sec, reload, say, streamer }: CardProps & { streamer: boolean }) {
  const [mode, setMode] = useState<Mode>('idle');
  const [setup, setSetup] = useState<TotpSetup | null>(null);
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [codes, setCodes] = useState<string[]>([]);
  const [error, setError] = useState('');
  const { busy, run } = useBusyRunner(setError);

  const reset = () => {
    setMode('idle');
    setCode('');
    setPassword('');
    setError('');
  };
  const start = () => run(async () => {
    const answer = await securityCall('/zelvik/2fa/setup');
    const uri = answerText(answer, 'uri');
    const image = await QRCode.toDataURL(uri, { width: 180, margin: 1 });
    setSetup({ uri, secret: answerText(answer, 'secret'), image });
    setError('');
    setMode('setup');
  });
  // Enabling and renewing both end in a fresh list of backup codes.
  const fetchCodes = (path: string) => run(async () => {
    const answer = await securityCall(path, { code });
    setCodes(answerTexts(answer, 'backupCodes'));
    setMode('codes');
    setCode('');
    setError('');
  });
  const disable = () => run(async () => {
    await securityCall('/zelvik/2fa/disable', { password, code });
    reset();
    say('2FA выключена.');
    reload();
  });
  const saved = () => {
    reset();
    say(enabledText);
    reload();
  };
  const submit = (action: () => void) => (e: Event) => {
    e.preventDefault();
    action();
  };

  return (
    <SecurityCard icon={Icons.key} title="2FA" done={sec.twoFactor}
      text={sec.twoFactor
        ? `Включена: при входе нужен код из приложения. Резервных кодов осталось: ${sec.backupCodesLeft}.`
        : 'Вход по паролю и коду из Google Authenticator, Яндекс Ключа или любого приложения-аутентификатора'}>
      {mode === 'idle' && !sec.twoFactor && (
        <button type="button" class="set-button" disabled={busy} onClick={start}>Включить</button>
      )}
      {mode === 'idle' && sec.twoFactor && (
        <div class="sec-actions">
          <button type="button" class="set-button" onClick={() => setMode('renew')}>Новые резервные коды</button>
          <button type="button" class="set-button" onClick={() => setMode('disable')}>Выключить</button>
        </div>
      )}
      {mode === 'setup' && setup && (
        <form class="sec-form totp-setup" onSubmit={submit(() => code.length === 6 && !busy && fetchCodes('/zelvik/2fa/enable'))}>
          <p class="hint">1. Отсканируйте QR-код в приложении-аутентификаторе (или введите ключ вручную).</p>
          <StreamerCover streamer={streamer}>
            <div class="totp-qr">
              <img src={setup.image} width={180} height={180} alt="QR-код для приложения-аутентификатора" />
              <code class="totp-secret">{groupedSecret(setup.secret)}</code>
            </div>
          </StreamerCover>
          <p class="hint">2. Введите 6 цифр, которые показывает приложение.</p>
          <Field value={code} onInput={filteredValue(sixDigits, setCode)} numeric placeholder="123456" focus />
          <div class="sec-actions">
            <button type="submit" class="primary" disabled={busy || code.length !== 6}>Включить 2FA</button>
            <button type="button" class="set-button" onClick={reset}>Отмена</button>
          </div>
        </form>
      )}
      {mode === 'codes' && <BackupCodesView codes={codes} onDone={saved} streamer={streamer} />}
      {(mode === 'renew' || mode === 'disable') && (
        <form class="sec-form"
          onSubmit={submit(() => {
            if (busy || code.length < 6 || (mode === 'disable' && !password)) return;
            if (mode === 'disable') disable();
            else fetchCodes('/zelvik/2fa/backup');
          })}>
          {mode === 'disable' && (
            <Field type="password" value={password} onInput={inputValue(setPassword)} placeholder="Пароль"
              autocomplete="current-password" focus />
          )}
          <Field value={code} onInput={filteredValue(appOrBackupCode, setCode)}
            placeholder="Код из приложения или резервный код" focus={mode === 'renew'} />
          <div class="sec-actions">
            <button type="submit" class="primary" disabled={busy || code.length < 6 || (mode === 'disable' && !password)}>
              {mode === 'disable' ? 'Выключить 2FA' : 'Получить новые коды'}
            </button>
            <button type="button" class="set-button" onClick={reset}>Отмена</button>
          </div>
        </form>
      )}
      {error && <p class="error">{error}</p>}
    </SecurityCard>
  );
}
