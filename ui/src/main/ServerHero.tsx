import type { Account, Players, UpdateStatus } from '../records';
import { maskForStreamer } from '../text';
import { serverSummary } from './serverStatus';

// The left of the content area: players online, the server's state, the
// player's facts, the held launcher release and the launch warning.
export function ServerHero({ account, streamer, players, serverUp, pendingUpdate, launchWarning }: {
  account: Account;
  streamer: boolean;
  players: Players | null;
  serverUp: boolean | null;
  pendingUpdate: UpdateStatus | null;
  launchWarning: string;
}) {
  const summary = serverSummary(players, serverUp);
  const facts: [string, string][] = [
    ['Персонаж', maskForStreamer(account.nick ?? '', streamer)],
    ['ZELVIK ID', maskForStreamer(account.zelvikId, streamer)],
    ['Сборка', '1.21.11 · Fabric'],
  ];
  return (
    <section class="hero">
      <p class="eyebrow">Игроков онлайн</p>
      <p class="online-count">{summary.count}</p>
      <p class={summary.down ? 'server-state down' : 'server-state'}>
        <span class="dot" />
        {summary.line}
      </p>
      <div class="facts">
        {facts.map(([label, value]) => (
          <div class="fact" key={label}>
            <span>{label}</span>
            <b>{value}</b>
          </div>
        ))}
      </div>
      {pendingUpdate && (
        <p class="pending-update">
          Доступна версия лаунчера {pendingUpdate.latest} — установится, когда вы выйдете из игры.
        </p>
      )}
      {launchWarning && <p class="warning">{launchWarning}</p>}
    </section>
  );
}
