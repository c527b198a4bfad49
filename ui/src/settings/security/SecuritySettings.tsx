// The security tab of the settings window: how well the account is protected,
// and the cards that change it (password, other sessions, two-factor sign-in,
// e-mail, Telegram, sign-in notices). Everything shown is the account server's
// answer; after every change the tab asks again.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { accountInfo, errorText, inShell, logoutOthers, securityCall } from '../../bridge';
import { Icons } from '../../components/Icons';
import { ToggleSwitch } from '../../components/ToggleSwitch';
import { maskForStreamer } from '../../text';
import { useMounted } from '../../useMounted';
import { SettingRow } from '../SettingRow';
import {
  accountInfoFrom, closedSessions, formatLongDate, levelLook, pcText, securityLevel, sessionsText, type AccountInfo,
} from './accountInfo';
import { ChangePasswordForm } from './ChangePasswordForm';
import { EmailCard } from './EmailCard';
import { SecurityCard, vkCard } from './SecurityCard';
import { TelegramCard } from './TelegramCard';
import { TwoFactorCard } from './TwoFactorCard';

export interface SecuritySettingsProps {
  /** Streamer mode (or not yet known): the nick, the bound address and name are masked and secrets stay covered until asked for. */
  streamer: boolean;
}

/** The result line: a success in green, a refused action in red. */
interface Result {
  text: string;
  failed: boolean;
}

export function SecuritySettings({ streamer }: SecuritySettingsProps) {
  const [info, setInfo] = useState<AccountInfo | null>(null);
  const [loadError, setLoadError] = useState('');
  const [passwordOpen, setPasswordOpen] = useState(false);
  const [result, setResult] = useState<Result | null>(null);
  const shown = useMounted();

  // Reloads may overlap and answer in any order: only the latest one's
  // answer is shown, so an older view never overwrites a newer one.
  const latestReload = useRef(0);
  const reload = useCallback(() => {
    if (!inShell() || !shown.current) return;
    const asked = ++latestReload.current;
    const current = () => shown.current && asked === latestReload.current;
    accountInfo().then((answer) => {
      if (!current()) return;
      setInfo(accountInfoFrom(answer));
      setLoadError('');
    }, (reason) => {
      if (current()) setLoadError(errorText(reason));
    });
  }, []);
  useEffect(reload, []);

  const say = useCallback((text: string) => setResult({ text, failed: false }), []);
  const refuse = (reason: unknown) => {
    if (shown.current) setResult({ text: errorText(reason), failed: true });
  };
  const signOutOthers = () => logoutOthers().then((answer) => {
    if (!shown.current) return;
    say(`Выход выполнен на других устройствах (${closedSessions(answer)}).`);
    reload();
  }, refuse);
  const setNotify = (enabled: boolean) => securityCall('/zelvik/security/notify', { enabled }).then(reload, refuse);

  const level = securityLevel(info);
  const look = levelLook(level);
  const sec = info?.security ?? null;
  return (
    <div class="security">
      <div class={`sec-level ${look.className}`}>
        <div class="sec-level-icon">{Icons.shield}</div>
        <div>
          <h3>Уровень защиты: <b>{look.word}</b></h3>
          <p>
            {info
              ? `Аккаунт ${maskForStreamer(info.nick, streamer)} создан ${formatLongDate(info.createdAt)}. ` +
                (sec?.twoFactor ? '2FA включена.' : 'Включите 2FA и привяжите почту или Telegram — так аккаунт не угонят.')
              : loadError || 'Загружаем данные аккаунта…'}
          </p>
        </div>
      </div>
      {result && <p class={result.failed ? 'set-result error' : 'set-result ok'}>{result.text}</p>}
      <SecurityCard icon={Icons.lock} title="Пароль" done
        text="Смените пароль, если кто-то мог его узнать. Остальные устройства выйдут из аккаунта">
        {passwordOpen
          ? <ChangePasswordForm onDone={(text) => { setPasswordOpen(false); say(text); reload(); }} />
          : <button type="button" class="set-button" onClick={() => setPasswordOpen(true)}>Сменить пароль</button>}
      </SecurityCard>
      <SecurityCard icon={Icons.pc} title="Привязка к компьютеру" done={!!info && info.pcs > 0} text={info ? pcText(info) : '…'} />
      <SecurityCard icon={Icons.sessions} title="Активные сессии" done={!!info && info.sessions <= 1}
        text={info ? sessionsText(info.sessions) : '…'}>
        {info && info.sessions > 1 && <button type="button" class="set-button" onClick={signOutOthers}>Выйти на остальных</button>}
      </SecurityCard>
      {sec ? (
        <>
          <TwoFactorCard sec={sec} reload={reload} say={say} streamer={streamer} />
          <EmailCard sec={sec} reload={reload} say={say} streamer={streamer} />
          <TelegramCard sec={sec} reload={reload} say={say} streamer={streamer} />
          {(sec.email || sec.telegram) && (
            <SettingRow title="Уведомлять о входе с нового компьютера"
              text="Сообщение в привязанную почту и Telegram, когда в аккаунт входят с незнакомого ПК или стороннего лаунчера"
              action={<ToggleSwitch on={sec.notify} onChange={setNotify} />} />
          )}
        </>
      ) : (
        <>
          <SecurityCard icon={Icons.key} title="2FA" text="Дополнительная защита входа кодом из Google Authenticator" soon />
          <SecurityCard icon={Icons.mail} title="Электронная почта" text="Восстановление пароля и уведомления о входе на почту" soon />
          <SecurityCard icon={Icons.plane} title="Telegram" text="Уведомления о входе и подтверждение действий в Telegram" soon />
        </>
      )}
      {vkCard}
    </div>
  );
}
