// The settings dialog of the main screen: a side bar with the player, the tab
// buttons, support and sign-out and the version, beside the chosen tab. The
// admin tabs are reached only by five quick clicks on the version; the admin
// tab shows only while the account server confirms admin mode.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { adminLock, adminStatus, inShell } from '../bridge';
import { Icons } from '../components/Icons';
import { useEscapeKey } from '../components/useEscapeKey';
import type { Account, Settings } from '../records';
import { maskForStreamer } from '../text';
import { useMounted } from '../useMounted';
import { AdminSettings } from './admin/AdminSettings';
import { AdminUnlockForm } from './admin/AdminUnlockForm';
import { GeneralSettings } from './GeneralSettings';
import { LeaveGuard } from './leaveGuard';
import { SecuritySettings } from './security/SecuritySettings';

export interface SettingsWindowProps {
  account: Account;
  /** The launcher's version; empty until `app_version` answered. */
  version: string;
  settings: Settings;
  /** The nick, the ID and the account's secrets are masked: streamer mode is on or not known yet. */
  streamer: boolean;
  /**
   * Merges a partial record, shows it at once and sends the whole record; a
   * refusal takes the change back and rejects with its text.
   */
  save: (change: Partial<Settings>) => Promise<void>;
  /** True when no game is launching or running. */
  gameIdle: boolean;
  /** Physical memory in MiB; 0 until known. */
  totalRam: number;
  onClose: () => void;
  /** Closes the dialog, then signs the player out. */
  onLogout: () => void;
  /** Replaces this dialog with the support form. */
  onSupport: () => void;
  onCheckUpdates: () => Promise<string>;
  onAccount: (account: Account) => void;
}

type Tab = 'general' | 'security' | 'unlock' | 'admin';

const titles: Record<Tab, string> = {
  general: 'Основные настройки',
  security: 'Настройки безопасности',
  unlock: 'Доступ администратора',
  admin: 'Администратор',
};

/** Clicks on the version that open the admin tabs, and the span they must fall within. */
const gestureClicks = 5;
const gestureSpanMs = 3000;

export function SettingsWindow(props: SettingsWindowProps) {
  const { account, version, settings, streamer, gameIdle, onClose } = props;
  const shown = useMounted();
  const [tab, setTab] = useState<Tab>('general');
  // Whether something shown once holds the window, and the way out the
  // player asked for while it did, waiting for a confirmation.
  const held = useRef(false);
  const hold = useCallback((holding: boolean) => { held.current = holding; }, []);
  const [asking, setAsking] = useState<null | (() => void)>(null);
  const leave = (action: () => void) => {
    if (held.current) setAsking(() => action);
    else action();
  };
  const leaveAnyway = () => {
    const action = asking;
    setAsking(null);
    held.current = false;
    action?.();
  };
  const switchTab = (next: Tab) => {
    if (next !== tab) leave(() => setTab(next));
  };
  const [admin, setAdmin] = useState(false);
  // Set once an unlock or a lock has spoken, so a late status answer does not undo it.
  const adminDecided = useRef(false);
  const clicks = useRef<number[]>([]);

  useEffect(() => {
    if (!inShell()) return;
    adminStatus().then((open) => {
      if (shown.current && !adminDecided.current) setAdmin(open === true);
    }, () => {});
  }, []);

  useEscapeKey(() => (asking ? setAsking(null) : leave(onClose)));

  const onVersionClick = () => {
    const now = Date.now();
    const recent = clicks.current.filter((at) => now - at < gestureSpanMs);
    recent.push(now);
    clicks.current = recent;
    if (recent.length < gestureClicks) return;
    clicks.current = [];
    switchTab(admin ? 'admin' : 'unlock');
  };

  const unlocked = () => {
    adminDecided.current = true;
    setAdmin(true);
    setTab('admin');
  };
  // Admin mode lives on the server: only once it has closed there does the
  // page leave the admin tab; a refusal stays for the admin tab to show.
  const lock = async () => {
    await adminLock();
    if (!shown.current) return;
    adminDecided.current = true;
    setAdmin(false);
    setTab('general');
  };

  const masked = streamer;
  const maskedClass = masked ? 'masked' : undefined;

  return (
    <div class="modal-backdrop" onMouseDown={(e) => { if (e.target === e.currentTarget && !asking) leave(onClose); }}>
      <div class="settings-window" role="dialog" aria-label="Настройки">
        <aside class="settings-side">
          <div class="side-profile">
            <span class="side-avatar">{Icons.user}</span>
            <b class={maskedClass}>{maskForStreamer(account.nick, masked)}</b>
          </div>
          <nav class="side-nav">
            <button type="button" class={tab === 'general' ? 'on' : undefined} onClick={() => switchTab('general')}>Основные</button>
            <button type="button" class={tab === 'security' ? 'on' : undefined} onClick={() => switchTab('security')}>Безопасность</button>
            {admin && (
              <button type="button" class={tab === 'admin' ? 'admin-tab on' : 'admin-tab'} onClick={() => switchTab('admin')}>
                Администратор
              </button>
            )}
          </nav>
          <div class="side-bottom">
            <button type="button" class="set-button grow" onClick={() => leave(props.onSupport)}>Техподдержка</button>
            <button type="button" class="set-button square" aria-label="Выйти из аккаунта" title="Выйти из аккаунта"
              disabled={!gameIdle} onClick={() => leave(props.onLogout)}>
              {Icons.logout}
            </button>
          </div>
          <div class="side-foot">
            <span>ZELVIK ID <b class={maskedClass}>{maskForStreamer(account.zelvikId, masked)}</b></span>
            <span class="version-click" onClick={onVersionClick}>Версия <b>{version}</b></span>
          </div>
        </aside>
        <section class="settings-main">
          <header>
            <h2>{titles[tab]}</h2>
            <button type="button" class="icon-button" aria-label="Закрыть" onClick={() => leave(onClose)}>{Icons.close}</button>
          </header>
          <LeaveGuard.Provider value={hold}>
            <div class="settings-scroll" key={tab}>
              {tab === 'general' && (
                <GeneralSettings settings={settings} save={props.save} gameIdle={gameIdle} totalRam={props.totalRam}
                  onCheckUpdates={props.onCheckUpdates} />
              )}
              {tab === 'security' && <SecuritySettings streamer={streamer} />}
              {tab === 'unlock' && <AdminUnlockForm onUnlocked={unlocked} />}
              {tab === 'admin' && admin && (
                <AdminSettings settings={settings} save={props.save} onLock={lock} account={account}
                  onAccount={props.onAccount} />
              )}
            </div>
          </LeaveGuard.Provider>
        </section>
        {asking && (
          <div class="leave-confirm">
            <div class="leave-card" role="alertdialog" aria-label="Резервные коды не сохранены">
              <h3>Резервные коды не сохранены</h3>
              <p>Они показываются один раз: если уйти сейчас, увидеть их снова не получится.</p>
              <div class="set-confirm">
                <button type="button" class="primary" onClick={() => setAsking(null)}>Вернуться к кодам</button>
                <button type="button" class="set-button danger" onClick={leaveAnyway}>Уйти без кодов</button>
              </div>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
