// The admin tab: switches for testing builds, the rename tool and closing
// admin mode. The switches act on the native side only while the account
// server confirms admin mode.
import { useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import type { Account, Settings } from '../../records';
import { useMounted } from '../../useMounted';
import { SettingRow } from '../SettingRow';
import { switchRows, useSaveRefusal, type SwitchSetting } from '../useSaveRefusal';
import { RenamePlayerPanel } from './RenamePlayerPanel';

export interface AdminSettingsProps {
  settings: Settings;
  save: (change: Partial<Settings>) => Promise<void>;
  /** Closes admin mode on the server; rejects with the refusal's text while it stays open. */
  onLock: () => Promise<void>;
  account: Account;
  onAccount: (account: Account) => void;
}

const note = 'Режим администратора открыт. Эти настройки действуют, только пока сервер подтверждает ваш доступ — '
  + 'снимут отметку, и лаунчер снова будет работать как у всех.';

const switches: SwitchSetting[] = [
  {
    key: 'adminSkipUpdates', title: 'Пропускать обновления лаунчера',
    text: 'Лаунчер не проверяет и не ставит новые версии — например, чтобы проверить старую сборку',
  },
  {
    key: 'adminSkipMods', title: 'Не проверять моды сборки',
    text: 'Моды не скачиваются и не удаляются: можно проверить свои или новые моды перед выпуском',
  },
  {
    key: 'adminNoAutojoin', title: 'Не заходить на сервер сразу',
    text: '«Играть» открывает главное меню Minecraft — чтобы зайти на тестовый сервер или в одиночный мир',
  },
];

export function AdminSettings({ settings, save, onLock, account, onAccount }: AdminSettingsProps) {
  const shown = useMounted();
  const saves = useSaveRefusal(save);
  const [locking, setLocking] = useState(false);
  const [lockError, setLockError] = useState('');

  const lock = () => {
    setLockError('');
    setLocking(true);
    onLock().catch((reason) => {
      if (!shown.current) return;
      setLockError(errorText(reason));
      setLocking(false);
    });
  };

  return (
    <>
      <p class="set-result ok admin-note">{note}</p>
      {switchRows(switches, settings, saves)}
      <RenamePlayerPanel self={account} onSelfRenamed={onAccount} />
      <SettingRow title="Закрыть режим администратора" text="Скрытые настройки перестанут действовать на этом устройстве"
        action={<button type="button" class="set-button" disabled={locking} onClick={lock}>Закрыть</button>}
        below={lockError && <p class="set-result error">{lockError}</p>} />
    </>
  );
}
