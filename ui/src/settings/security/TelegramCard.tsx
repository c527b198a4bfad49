// The Telegram card: binding through the server's bot (the player opens the
// bot link and starts the bot; the card asks the server every 3 s until the
// binding shows or 180 s pass) and unbinding with the password. In streamer
// mode the bound name is masked until the player presses "Показать".
import { useEffect, useRef, useState } from 'preact/hooks';
import { openLink, securityCall } from '../../bridge';
import { Icons } from '../../components/Icons';
import { maskForStreamer } from '../../text';
import { useMounted } from '../../useMounted';
import { answerText, type CardProps } from './accountInfo';
import { useBusyRunner } from './busyRunner';
import { Field, inputValue } from './fields';
import { SecurityCard } from './SecurityCard';

export const telegramPollMs = 3000;
export const telegramWaitMs = 180000;

const offerText = 'Уведомления о входе и восстановление пароля в Telegram';

export function TelegramCard({ sec, reload, say, streamer }: CardProps & { streamer: boolean }) {
  const [waiting, setWaiting] = useState(false);
  const [revealed, setRevealed] = useState(false);
  const hidden = streamer && !revealed;
  const [unbinding, setUnbinding] = useState(false);
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const { busy, run } = useBusyRunner(setError);
  const shown = useMounted();
  // The latest reload and say, for polls that answer after a new drawing.
  const tab = useRef({ reload, say });
  tab.current = { reload, say };

  useEffect(() => {
    if (!waiting) return;
    const began = Date.now();
    const timer = setInterval(() => {
      if (Date.now() - began > telegramWaitMs) {
        setWaiting(false);
        return;
      }
      securityCall('/zelvik/security').then((answer) => {
        if (!shown.current || !answerText(answer, 'telegram')) return;
        setWaiting(false);
        tab.current.say('Telegram привязан.');
        tab.current.reload();
      }, () => {
        // A failed poll is left alone: the next one asks again.
      });
    }, telegramPollMs);
    return () => clearInterval(timer);
  }, [waiting]);

  if (!sec.telegramAvailable && !sec.telegram) return <SecurityCard icon={Icons.plane} title="Telegram" text={offerText} soon />;

  const link = () => run(async () => {
    const answer = await securityCall('/zelvik/telegram/link');
    await openLink(answerText(answer, 'url'));
    setError('');
    setWaiting(true);
  });
  const unlink = (e: Event) => {
    e.preventDefault();
    if (busy || !password) return;
    void run(async () => {
      await securityCall('/zelvik/telegram/unlink', { password });
      setUnbinding(false);
      setPassword('');
      setError('');
      say('Telegram отвязан.');
      reload();
    });
  };

  return (
    <SecurityCard icon={Icons.plane} title="Telegram" done={!!sec.telegram}
      text={sec.telegram
        ? `Привязан: ${hidden ? maskForStreamer(sec.telegram, true) : sec.telegram}. Бот пришлёт уведомление о входе с нового ПК, а командой /logout можно выйти на всех устройствах.`
        : offerText}>
      {!sec.telegram && !waiting && <button type="button" class="set-button" disabled={busy} onClick={link}>Привязать</button>}
      {waiting && <p class="hint">Откройте бота в Telegram и нажмите «Запустить» — лаунчер сам увидит привязку.</p>}
      {sec.telegram && !unbinding && (
        <div class="sec-actions">
          <button type="button" class="set-button" onClick={() => setUnbinding(true)}>Отвязать</button>
          {hidden && <button type="button" class="set-button" onClick={() => setRevealed(true)}>Показать</button>}
        </div>
      )}
      {unbinding && (
        <form class="sec-form" onSubmit={unlink}>
          <Field type="password" placeholder="Пароль" autocomplete="current-password" value={password}
            onInput={inputValue(setPassword)} focus />
          <div class="sec-actions">
            <button type="submit" class="primary" disabled={busy || !password}>Отвязать Telegram</button>
            <button type="button" class="set-button" onClick={() => setUnbinding(false)}>Отмена</button>
          </div>
        </form>
      )}
      {error && <p class="error">{error}</p>}
    </SecurityCard>
  );
}
