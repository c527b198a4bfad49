import { Logo } from '../components/Logo';
import { WindowButtons } from '../components/WindowButtons';
import { productTitle } from '../constants';
import type { Account } from '../records';
import { dragRegion } from '../shell';

// The screen of a player who is not signed in: its frame, the card's heading
// and the root's notice.
export function AuthScreen({ notice }: { onDone: (account: Account) => void; notice: string }) {
  return (
    <div class="screen auth-screen">
      <header class="auth-bar" {...dragRegion}>
        <WindowButtons />
      </header>
      <main class="auth" {...dragRegion}>
        <form class="auth-card" onSubmit={(e) => e.preventDefault()}>
          <Logo size={88} />
          <h1>Войдите в аккаунт</h1>
          <p class="muted center-text">ZELVIK ID — единый аккаунт {productTitle}</p>
          {notice && <p class="error soft">{notice}</p>}
        </form>
      </main>
    </div>
  );
}
