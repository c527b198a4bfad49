import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { openGameFolder } from '../bridge';
import type { Account } from '../records';
import { maskForStreamer } from '../text';

export type MenuDialog = 'settings' | 'feedback';

// The player's button in the top bar and its menu. Every item closes the menu
// first; a press anywhere outside the profile closes it too. While the player
// is being signed out the button is disabled and the menu stays shut.
export function ProfileMenu({ account, onOpen, onLogout, locked, streamer, signingOut }: {
  account: Account;
  onOpen: (dialog: MenuDialog) => void;
  onLogout: () => void;
  locked: boolean;
  streamer: boolean;
  signingOut: boolean;
}) {
  const [open, setMenuOpen] = useState(false);
  const menuOpen = open && !signingOut;
  const profile = useRef<HTMLDivElement>(null);

  // Listening exactly while the menu is open.
  useLayoutEffect(() => {
    if (!menuOpen) return;
    const onPress = (e: MouseEvent) => {
      if (!profile.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    window.addEventListener('mousedown', onPress);
    return () => window.removeEventListener('mousedown', onPress);
  }, [menuOpen]);

  const item = (act: () => void) => () => {
    setMenuOpen(false);
    act();
  };
  const nick = account.nick ?? '';

  return (
    <div class="profile" ref={profile}>
      <button type="button" class="profile-button" aria-expanded={menuOpen} disabled={signingOut}
        onClick={() => setMenuOpen(!menuOpen)}>
        <span class="avatar">{streamer ? '•' : nick.charAt(0).toUpperCase()}</span>
        <span class="profile-text">
          <b>{maskForStreamer(nick, streamer)}</b>
          <span>ZELVIK ID {maskForStreamer(account.zelvikId, streamer)}</span>
        </span>
        <svg class="chevron" width="10" height="10" viewBox="0 0 12 12" fill="none" stroke="currentColor"
          stroke-width="1.5" aria-hidden="true">
          <path d="M3 4.5 6 7.5 9 4.5" />
        </svg>
      </button>
      {menuOpen && (
        <div class="menu" role="menu">
          <button type="button" role="menuitem" onClick={item(() => onOpen('settings'))}>Настройки</button>
          <button type="button" role="menuitem" onClick={item(() => void openGameFolder().catch(() => {}))}>
            Папка игры
          </button>
          <button type="button" role="menuitem" onClick={item(() => onOpen('feedback'))}>Техподдержка</button>
          <hr />
          <button type="button" role="menuitem" class="danger" disabled={locked} onClick={item(onLogout)}>
            Выйти из аккаунта
          </button>
        </div>
      )}
    </div>
  );
}
