// The staff's rename tool: find a player by nick or ZELVIK ID, then give him
// a new nick. Renaming somebody else needs a reason for the server's log.
import { useState } from 'preact/hooks';
import { adminFindPlayer, adminRename, errorText, zelvikSession } from '../../bridge';
import type { Account, PlayerInfo } from '../../records';
import { plainText } from '../../text';
import { useMounted } from '../../useMounted';

export interface RenamePlayerPanelProps {
  self: Account;
  /** Hands the root the signed-in account under its new nick. */
  onSelfRenamed: (account: Account) => void;
}

const dateFormat = new Intl.DateTimeFormat('ru-RU');

/** The registration date as the Russian locale writes it, or "—" when unknown. */
export function registeredText(createdAt: unknown): string {
  return typeof createdAt === 'number' && createdAt > 0 ? dateFormat.format(new Date(createdAt)) : '—';
}

function PlayerLine({ player, isSelf }: { player: PlayerInfo; isSelf: boolean }) {
  const staticId = typeof player.staticId === 'number' && player.staticId > 0 ? ` · статик ${player.staticId}` : '';
  const former = Array.isArray(player.nickHistory) ? player.nickHistory.map((entry) => plainText(entry?.oldNick)) : [];
  return (
    <>
      <p class="admin-player">
        <b>{plainText(player.nick)}</b>
        {`${isSelf ? ' (это вы)' : ''} · ZELVIK ID ${plainText(player.zelvikId)}${staticId} · `
          + `${player.online === true ? 'в игре' : 'не в сети'} · регистрация ${registeredText(player.createdAt)}`}
      </p>
      {former.length > 0 && <p class="hint">Прежние ники: {former.join(', ')}</p>}
    </>
  );
}

export function RenamePlayerPanel({ self, onSelfRenamed }: RenamePlayerPanelProps) {
  const shown = useMounted();
  const [search, setSearch] = useState('');
  const [player, setPlayer] = useState<PlayerInfo | null>(null);
  const [newNick, setNewNick] = useState('');
  const [reason, setReason] = useState('');
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [busy, setBusy] = useState(false);

  const isSelf = player !== null && player.zelvikId === self.zelvikId;

  const find = (query: string) => {
    setError('');
    setSuccess('');
    setPlayer(null);
    setBusy(true);
    adminFindPlayer(query).then(
      (answer) => shown.current && setPlayer(answer as unknown as PlayerInfo),
      (failure) => shown.current && setError(errorText(failure)),
    ).finally(() => shown.current && setBusy(false));
  };
  const submitSearch = (e: Event) => {
    e.preventDefault();
    if (!busy && search.trim() !== '') find(search);
  };
  const findSelf = () => {
    setSearch(self.zelvikId);
    find(self.zelvikId);
  };

  const canRename = !busy && newNick.trim() !== '' && (isSelf || reason.trim() !== '');
  const rename = (e: Event) => {
    e.preventDefault();
    if (!player || !canRename) return;
    const renamingSelf = isSelf;
    const wasOnline = player.online === true;
    const oldNick = plainText(player.nick);
    setError('');
    setBusy(true);
    adminRename(player.zelvikId, newNick, reason === '' && renamingSelf ? 'Смена своего ника' : reason).then(
      (answer) => {
        if (!shown.current) return;
        const renamed = answer as unknown as PlayerInfo;
        const nick = plainText(renamed?.nick);
        setSuccess(renamingSelf
          ? `Ваш ник теперь ${nick}. Прогресс сохранён${wasOnline ? ' — перезайдите на сервер' : ''}.`
          : `${oldNick} → ${nick}. Прогресс сохранён${wasOnline ? ', игрок кикнут для перезахода' : ''}.`);
        setPlayer(renamed);
        setNewNick('');
        setReason('');
        // The root, the top bar and the side bar show the new nick once the session says so.
        if (renamingSelf) {
          zelvikSession().then((account) => {
            if (shown.current && account && typeof account === 'object' && !Array.isArray(account)) {
              onSelfRenamed(account as unknown as Account);
            }
          }, () => {});
        }
      },
      (failure) => shown.current && setError(errorText(failure)),
    ).finally(() => shown.current && setBusy(false));
  };

  return (
    <div class="admin-rename">
      <h3>Сменить ник</h3>
      <p class="hint">UUID и весь прогресс остаются. Старый ник после смены никто не сможет занять.</p>
      <form class="sec-form" onSubmit={submitSearch}>
        <input type="text" placeholder="Ник или ZELVIK ID" maxLength={32} value={search}
          onInput={(e) => setSearch(e.currentTarget.value)} />
        <div class="admin-rename-actions">
          <button type="submit" class="set-button" disabled={busy || search.trim() === ''}>Найти игрока</button>
          <button type="button" class="set-button" disabled={busy} onClick={findSelf}>Мой ник</button>
        </div>
      </form>
      {player && (
        <>
          <PlayerLine player={player} isSelf={isSelf} />
          <form class="sec-form" onSubmit={rename}>
            <input type="text" placeholder="Новый ник" maxLength={16} value={newNick}
              onInput={(e) => setNewNick(e.currentTarget.value)} />
            <input type="text" maxLength={200} value={reason}
              placeholder={isSelf ? 'Причина (необязательно)' : 'Причина (видна в журнале)'}
              onInput={(e) => setReason(e.currentTarget.value)} />
            <button type="submit" class="primary" disabled={!canRename}>{busy ? 'Меняем…' : 'Сменить ник'}</button>
          </form>
        </>
      )}
      {error && <p class="error">{error}</p>}
      {success && <p class="set-result ok">{success}</p>}
    </div>
  );
}
