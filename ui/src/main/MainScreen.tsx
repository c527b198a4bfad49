import { useEffect } from 'preact/hooks';
import { Logo } from '../components/Logo';
import { WindowButtons } from '../components/WindowButtons';
import type { Account, UpdateStatus } from '../records';
import { Toast } from '../root/Toast';
import { dragRegion } from '../shell';

export interface MainScreenProps {
  account: Account;
  onLogout: () => Promise<void>;
  onBusy: (busy: boolean) => void;
  pendingUpdate: UpdateStatus | null;
  notice: string;
  onNoticeSeen: () => void;
  onCheckUpdates: () => Promise<string>;
  onAccount: (account: Account) => void;
}

// The signed-in player's screen: the top bar, the notice toast and the line of
// a launcher release held back while a game runs.
export function MainScreen({ onBusy, pendingUpdate, notice, onNoticeSeen }: MainScreenProps) {
  useEffect(() => onBusy(false), []);
  return (
    <div class="screen main-screen">
      <header class="topbar" {...dragRegion}>
        <div />
        <div class="topbar-logo" {...dragRegion}>
          <Logo size={42} />
        </div>
        <div class="topbar-right">
          <WindowButtons />
        </div>
      </header>
      <Toast notice={notice} onSeen={onNoticeSeen} />
      <main class="content">
        <section class="hero">
          {pendingUpdate && (
            <p class="pending-update">
              Доступна версия лаунчера {pendingUpdate.latest} — установится, когда вы выйдете из игры.
            </p>
          )}
        </section>
      </main>
    </div>
  );
}
